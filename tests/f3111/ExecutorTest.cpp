// The executor's threads: posted calls run on its worker, one at a time, and each posting
// thread gets the result of its own call, also when it posts while another call runs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/exec/Ov3111Multithread.h"
#include "frame/DWLogger.h"
#include "tests/sdk/commands/FakeCommandDevices.h"

namespace f3111 {

// The executor's posting turns as the tests watch them.
struct ExecutorTestAccess {
    // Posters waiting for their turn, and posters waiting for a result.
    static int WaitingForTurn(Ov3111Multithread& e) { return e.turn_.WaiterCount(); }
    static int WaitingForResult(Ov3111Multithread& e) { return e.callDone_.WaiterCount(); }
};

namespace {

// The trace records' function names and the threads that wrote them.
struct Records {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> names;
    std::vector<std::thread::id> writers;
    // While set, the record of this function waits until `release` is set.
    std::string holdAt;
    bool held = false;
    bool release = false;
};
Records* g_records = nullptr;

void Collect(const char* record, void*)
{
    const std::string text(record);
    const std::size_t from = text.find(' ') + 1;
    const std::string name = text.substr(from, text.find_first_of(" (", from) - from);
    std::unique_lock<std::mutex> lock(g_records->lock);
    g_records->names.push_back(name);
    g_records->writers.push_back(std::this_thread::get_id());
    if (name == g_records->holdAt && !g_records->held) {
        g_records->held = true;
        g_records->changed.notify_all();
        g_records->changed.wait(lock, [] { return g_records->release; });
    }
}

class ExecutorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DOV_CloseAPI();
        g_records = &records_;
        DWLogger::Instance()->SetCallback(&Collect);
        unsigned int version = 0;
        ASSERT_EQ(executor_.InitAPI(&version), 0);
        std::lock_guard<std::mutex> lock(records_.lock);
        records_.names.clear();
        records_.writers.clear();
    }
    void TearDown() override
    {
        DWLogger::Instance()->SetCallback(nullptr);
        g_records = nullptr;
        DOV_CloseAPI();
    }

    // A session call refused for its token (10), and the HID-mode question (0, with 1 written
    // to *hid: the fake platform grants no pass-through): two calls whose results and
    // outputs tell them apart.
    int RefusedStatus()
    {
        Handle handle{};
        _TUDV32DomainInfo info{};
        return executor_.GetDomainStatus('1', &handle, &info);
    }
    int IsHid(int* hid)
    {
        util_params::ParamList params = util_params::MakeParamList("p_iCheckedResult", hid);
        return executor_.CallLoop(CommandId::DOV_isHID, params);
    }

    commandstest::FakeCommandContext fake_;
    Records records_;
    Ov3111Multithread executor_;
};

TEST_F(ExecutorTest, CallsPostedFromTwoThreadsRunOneByOneOnTheWorker)
{
    constexpr int kPosts = 40;
    std::vector<int> statusResults, hidResults, hidAnswers;
    std::thread a([&] {
        for (int i = 0; i < kPosts; ++i) statusResults.push_back(RefusedStatus());
    });
    std::thread b([&] {
        for (int i = 0; i < kPosts; ++i) {
            int hid = -7;
            hidResults.push_back(IsHid(&hid));
            hidAnswers.push_back(hid);
        }
    });
    const std::thread::id posters[] = {a.get_id(), b.get_id(), std::this_thread::get_id()};
    a.join();
    b.join();

    EXPECT_EQ(statusResults, std::vector<int>(kPosts, 10));
    EXPECT_EQ(hidResults, std::vector<int>(kPosts, 0));
    EXPECT_EQ(hidAnswers, std::vector<int>(kPosts, 1)) << "every call wrote its own poster's output";
    std::lock_guard<std::mutex> lock(records_.lock);
    ASSERT_EQ(records_.names.size(), 2u * kPosts) << "each call ran once";
    for (const std::thread::id writer : records_.writers) {
        EXPECT_EQ(writer, records_.writers.front()) << "one worker ran them all";
        for (const std::thread::id poster : posters) EXPECT_NE(writer, poster);
    }
}

TEST_F(ExecutorTest, ACallPostedWhileAnotherRunsGetsItsOwnResultAfterIt)
{
    {
        std::lock_guard<std::mutex> lock(records_.lock);
        records_.holdAt = "DOV_SS_GetDomainStatus";
    }
    int statusResult = -1;
    std::thread first([&] { statusResult = RefusedStatus(); });
    {
        // The first call is on the worker, held inside its trace record.
        std::unique_lock<std::mutex> lock(records_.lock);
        records_.changed.wait(lock, [&] { return records_.held; });
    }
    int hid = -7, hidResult = -1;
    std::thread second([&] { hidResult = IsHid(&hid); });
    // The second poster blocked in its post: waiting for its turn, or (were posts not to take
    // turns) for a result beside the first.
    while (ExecutorTestAccess::WaitingForTurn(executor_) + ExecutorTestAccess::WaitingForResult(executor_) < 2) {
        std::this_thread::yield();
    }
    EXPECT_EQ(ExecutorTestAccess::WaitingForTurn(executor_), 1) << "the second waits its turn";
    {
        std::lock_guard<std::mutex> lock(records_.lock);
        EXPECT_EQ(records_.names, std::vector<std::string>{"DOV_SS_GetDomainStatus"}) << "the second has not run";
        records_.release = true;
        records_.changed.notify_all();
    }
    first.join();
    second.join();

    EXPECT_EQ(statusResult, 10);
    EXPECT_EQ(hidResult, 0);
    EXPECT_EQ(hid, 1);
    std::lock_guard<std::mutex> lock(records_.lock);
    EXPECT_EQ(records_.names, (std::vector<std::string>{"DOV_SS_GetDomainStatus", "DOV_isHID"}));
}

// The two commands the wrapper never posts still run when posted: the SDK's self-description
// (no record) and the release of a session left behind (its own record).
TEST_F(ExecutorTest, TheCommandsTheWrapperNeverPostsRunWhenPosted)
{
    std::vector<char> buffer(100, '\0');
    util_params::ParamList info;
    info.Add("buff", buffer.data());
    info.Add("dwLengthBuff", static_cast<unsigned int>(buffer.size()));
    EXPECT_EQ(executor_.CallLoop(CommandId::GetDllInfo, info), 0);
    EXPECT_EQ(std::string(buffer.data(), 4), "\x09\x12\x19\x20") << "the SDK version";

    util_params::ParamList release;
    release.Add("tokenDriveIdentifier", '1');
    release.Add("byDomainIndex", static_cast<unsigned short>(0));
    release.Add("byUserIndex", static_cast<unsigned short>(0));
    EXPECT_EQ(executor_.CallLoop(CommandId::DOV_DD_MaliciouslyReleaseTheRelatedSecureSession, release), 10)
        << "a token that is no letter";

    std::lock_guard<std::mutex> lock(records_.lock);
    EXPECT_EQ(records_.names, std::vector<std::string>{"DOV_DD_MaliciouslyReleaseTheRelatedSecureSession"});
}

// Ids that run nothing answer 0, as the four placeholders of the table do; a call whose
// parameter was added under another type ends without running and answers -1, which no SDK
// function answers. Neither writes a record.
TEST_F(ExecutorTest, IdsThatRunNothingAnswerZeroAndAMismatchedCallMinusOne)
{
    struct Case {
        int id;
        int result;
    };
    const Case cases[] = {{0, 0}, {36, 0}, {39, 0}, {41, 0}, {42, 0}, {-1, 0}, {4, -1}};
    for (const Case& c : cases) {
        unsigned int wrongType = 7;
        util_params::ParamList params = util_params::MakeParamList("p_iCheckedResult", &wrongType);
        params.Add("tID", 'E');
        EXPECT_EQ(executor_.CallLoop(static_cast<CommandId>(c.id), params), c.result) << c.id;
        EXPECT_EQ(wrongType, 7u) << c.id;
    }
    std::lock_guard<std::mutex> lock(records_.lock);
    EXPECT_TRUE(records_.names.empty()) << records_.names.front();
}

}  // namespace
}  // namespace f3111
