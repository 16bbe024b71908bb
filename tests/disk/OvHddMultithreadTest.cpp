// The SDK call layer: pauses, tries, failure lines, traces and result mapping, over the
// adapter model behind a fake HID device. Time moves only on the test's clock.
#include "families/disk/OvHddMultithread.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/disk/FakeDiskPlatform.h"
#include "tests/disk/LogCapture.h"

namespace {

using namespace std::chrono_literals;
using Sleeps = std::vector<std::chrono::milliseconds>;

// The closing line of a trace record.
const std::string kDashes(47, '-');

// The call layer with its posting step in reach, to post what no stub would.
class PostingLayer : public disk::OvHddMultithread {
public:
    using OvHddMultithread::CallLoop;
    using OvHddMultithread::OvHddMultithread;
};

class CallLayerTest : public ::testing::Test {
protected:
    CallLayerTest() : adapter_(ctx_.devices->AddAdapter("SER1", 'G', 'H')), layer_(*ctx_.context) {}

    int Open() { return layer_.Orv_openSession("hid:1-1", "SER1"); }
    // The clock keeps its pauses from the start of the test, so the caller notes their number
    // first and passes it as from, which must not exceed the present count.
    Sleeps SleepsSince(std::size_t from) const
    {
        const Sleeps all = ctx_.clock.Sleeps();
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
    }

    // Declared first, so it collects before the context and the layer are built and is destroyed
    // after them. adapter_ refers into ctx_, which must therefore come before it.
    disktest::LogCapture log_;
    disktest::FakeContext ctx_;
    disktest::FakeAdapter& adapter_;
    PostingLayer layer_;
};

// Slots 0, 1 and 2 are all there are, so the fourth open fails on each of its five tries, and the
// caller gets the mapped code instead of the SDK's own.
TEST_F(CallLayerTest, SessionsTakeFreeSlotsAndFiveFailedTriesMapToMinusFive)
{
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(Open(), 1);
    EXPECT_EQ(Open(), 2);
    EXPECT_EQ(ctx_.clock.Sleeps(), Sleeps(3, 250ms));  // the pause before each call
    EXPECT_TRUE(log_.With("failed.").empty());
    EXPECT_EQ(Open(), disk::ORV_MAPPED_FAILURE);
    const auto failures = log_.With("OvHdd SDK function Orv_openSession failed. sdkErrCode: ORV_INSUFFICIENT_SPACE");
    EXPECT_EQ(failures.size(), 5u);
    // 1 + 5 = 6 pauses: the fifth failed try is followed by one too, although no further try
    // comes.
    EXPECT_EQ(SleepsSince(3), Sleeps(6, 250ms));  // pause, then one after each failed try
    // Closing a bad index or a free slot does nothing; closing slot 1 frees it.
    EXPECT_EQ(layer_.Orv_closeSession(3), 0);
    EXPECT_EQ(layer_.Orv_closeSession(-1), 0);
    EXPECT_EQ(layer_.Orv_closeSession(1), 0);
    EXPECT_EQ(layer_.Orv_closeSession(1), 0);
    // Slots 0 and 2 are still taken, so the freed 1 is the only one left.
    EXPECT_EQ(Open(), 1);
}

TEST_F(CallLayerTest, TraceRecordsShowParametersAndNeverAPassword)
{
    const int h = Open();
    log_.Take();
    const std::string password = "secret-pass";  // 11 bytes: one star each
    // A result of 0 does not show that the password matched; the wrapper finds a wrong one by
    // reading the lock state afterwards.
    EXPECT_EQ(layer_.Orv_doAuthAdmin(h, reinterpret_cast<const unsigned char*>(password.data()), 11), 0);
    const auto lines = log_.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "ret=0 Orv_doAuthAdmin params:\nhandle=0x00 (0)\npassword= ***********\npasslen=0x0b (11)\n" + kDashes);
    EXPECT_EQ(layer_.Orv_closeSession(-1), 0);
    // The handle is traced as an unsigned 32-bit number, so -1 reads 4294967295. The call is
    // traced even though it closes nothing.
    EXPECT_EQ(log_.Take(),
              std::vector<std::string>{"ret=0 Orv_closeSession params:\nhandle=0xffffffff (4294967295)\n" + kDashes});
}

// A null password, old or new, is turned down before the pause, the tries and the trace, and the
// plain ORV_ERROR comes back unmapped.
TEST_F(CallLayerTest, APasswordCallWithoutAPasswordFailsAtOnce)
{
    const int h = Open();
    log_.Take();
    const std::size_t before = ctx_.clock.Sleeps().size();
    const auto* p = reinterpret_cast<const unsigned char*>("new");
    EXPECT_EQ(layer_.Orv_changePasswordUser(h, p, 3, nullptr, 0), disk::ORV_ERROR);
    EXPECT_EQ(layer_.Orv_changePasswordAdmin(h, nullptr, 0, p, 3), disk::ORV_ERROR);
    EXPECT_TRUE(log_.Take().empty());
    EXPECT_EQ(ctx_.clock.Sleeps().size(), before);
}

TEST_F(CallLayerTest, FailedTriesWriteOneLineEach)
{
    const int h = Open();
    log_.Take();
    // Far more late reads than the tries below can use up, so that no retry succeeds by chance.
    adapter_.lateReads = 1000;  // the adapter answers nothing in time
    std::vector<unsigned char> chunk(256, 1);
    std::size_t before = ctx_.clock.Sleeps().size();
    // A chunk read is tried once: its address moved on, the retry is the caller's.
    EXPECT_EQ(layer_.Orv_readChunk(h, chunk.data()), disk::ORV_MAPPED_FAILURE);
    EXPECT_EQ(log_.With("failed.").size(), 1u);
    EXPECT_EQ(SleepsSince(before), Sleeps{250ms});
    // The buffer began as all 1, so the failed call itself wrote the 0x55 bytes. A caller must go
    // by the result, since the old contents are gone.
    EXPECT_TRUE(std::all_of(chunk.begin(), chunk.end(), [](unsigned char b) { return b == 0x55; }));
    before = ctx_.clock.Sleeps().size();
    EXPECT_EQ(layer_.Orv_setReadAddress(h, 0), disk::ORV_MAPPED_FAILURE);
    EXPECT_EQ(log_.With("OvHdd SDK function Orv_setReadAddress failed. sdkErrCode: ORV_ERROR; osErrCode: 121; "
                        "osErrMsg: time-out")
                  .size(),
              5u);
    // 0 + 5 = 5 pauses, against 1 + 5 = 6 for a failed Orv_openSession.
    EXPECT_EQ(SleepsSince(before), Sleeps(5, 250ms));  // no pause before a store command
    // An argument error is tried five times like any other failure. Its line ends after the code,
    // with no system error part.
    EXPECT_EQ(layer_.Orv_setReadAddress(h, 128), disk::ORV_MAPPED_FAILURE);
    const auto invalid = log_.With("failed.");
    ASSERT_EQ(invalid.size(), 5u);
    EXPECT_EQ(invalid[0], "OvHdd SDK function Orv_setReadAddress failed. sdkErrCode: ORV_INVALID_ARG");
}

TEST_F(CallLayerTest, LockStateIsTrueOnlyWhenUnlockedAndNeverRetried)
{
    const int h = Open();
    EXPECT_FALSE(layer_.Orv_isUnlocked(h));
    const std::string user = disktest::kFactoryUser;
    EXPECT_EQ(
        layer_.Orv_doAuthUser(h, reinterpret_cast<const unsigned char*>(user.data()), static_cast<int>(user.size())),
        0);
    EXPECT_TRUE(layer_.Orv_isUnlocked(h));
    log_.Take();
    // With just one late read a second try would get its answer, so the false below shows that
    // none was made. The caller cannot tell a lost read from a locked drive.
    adapter_.lateReads = 1;
    const unsigned writtenBefore = adapter_.written;
    EXPECT_FALSE(layer_.Orv_isUnlocked(h));
    EXPECT_EQ(adapter_.written - writtenBefore, 1u);  // one command block: no retry
    EXPECT_TRUE(log_.With("failed.").empty());
}

TEST_F(CallLayerTest, AParameterOfTheWrongTypeIsACrashRecordAndTheWorkerGoesOn)
{
    const int h = Open();
    log_.Take();
    // The public calls take typed arguments and cannot produce this mismatch, so the list is
    // posted straight to CallLoop.
    const auto wrong = util_params::MakeParamList("handle", std::string("zero"));
    EXPECT_EQ(layer_.CallLoop(disk::OvHddFunctionId::Orv_doUnAuth, wrong), disk::ORV_CALL_CRASHED);
    EXPECT_EQ(log_.Take(), std::vector<std::string>{"ret=0 OvHddMultithread::WorkLoopThreadProc crash at  params:\n"
                                                    "Orv_doUnAuth\nreason: \nparameter type mismatch\n" +
                                                    kDashes});
    // An ordinary call on the same session still works, so the mismatch ended neither the worker
    // nor the session.
    EXPECT_EQ(layer_.Orv_doUnAuth(h), 0);
}

TEST_F(CallLayerTest, EnumerationDeliversEveryAdapterPath)
{
    ctx_.devices->AddAdapter("SER2", 'J', 'K');
    std::vector<char> buffer(4096, 'x');
    // On entry the room in the buffer, on return the bytes delivered, so it is set again before
    // each further call.
    unsigned length = 4095;
    EXPECT_EQ(layer_.Orv_enumerateDevices(buffer.data(), &length), 0);
    // Each path is 7 characters and a NUL, and one more NUL ends the list: 8 + 8 + 1 = 17. The
    // explicit length keeps the string from stopping at the first NUL.
    const std::string expected("hid:1-1\0hid:1-2\0\0", 17);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(std::string(buffer.data(), length), expected);
    length = 10;  // too little room: the count comes back, nothing is delivered
    EXPECT_EQ(layer_.Orv_enumerateDevices(buffer.data(), &length), 2);
    EXPECT_EQ(length, 0u);
    ctx_.devices->topology = {};
    length = 4095;
    // The result is 0 here as it was with two adapters; only the length tells an empty list from a
    // full one.
    EXPECT_EQ(layer_.Orv_enumerateDevices(buffer.data(), &length), 0);
    EXPECT_EQ(length, 0u);
}

}  // namespace
