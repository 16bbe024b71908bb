// The fingerprint slots through the library on the drive, whose sensor takes the touches
// the test queues before each call (three samples per enrolment, six record slots).
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <future>
#include <thread>

#include "tests/f5304/wrapper/LibraryFixture.h"

namespace f5304test {
namespace {

using Report = std::pair<int, int>;  // event, value

// What the progress callback was told, in order; a report repeated by consecutive polls of
// one status counts once.
struct Progress {
    std::mutex mutex;
    std::vector<Report> reports;
    std::promise<void> firstReport;
    bool signalled = false;

    std::vector<Report> Reports()
    {
        std::lock_guard lock(mutex);
        return reports;
    }
};

void Record(int event, int value, void* userData)
{
    auto* p = static_cast<Progress*>(userData);
    std::lock_guard lock(p->mutex);
    if (p->reports.empty() || p->reports.back() != Report{event, value}) p->reports.emplace_back(event, value);
    if (!p->signalled) {
        p->signalled = true;
        p->firstReport.set_value();
    }
}

std::vector<Report> EnrolmentReports()
{
    // Each sample: a finger wanted (value: samples per enrolment), then taken (its number,
    // 17 for the last); then the record's digest is asked for.
    return {{1, 3}, {2, 1}, {1, 3}, {2, 2}, {1, 3}, {2, 17}, {16, 16}};
}

class FingerprintLibraryTest : public LibraryFixture {
protected:
    Outcome Enroll(const WrapperPtr& w, const std::string& name, unsigned char tag, const std::string& finger,
                   Progress* progress = nullptr)
    {
        Touch(finger, 3);
        Progress own;
        return Take(Fp(w).Enroll(name.data(), static_cast<unsigned char>(name.size()), tag, &Record,
                                 progress ? progress : &own));
    }
    FpNameList NameList(const WrapperPtr& w)
    {
        FpNameList list;
        std::memset(&list, 0xEE, sizeof list);
        EXPECT_EQ(Take(Fp(w).GetFpNameList(&list)), (Outcome{0, ""}));
        return list;
    }
    static std::string Name(const FpNameRecord& r) { return std::string(r.name, std::min<std::size_t>(r.nameLength, 64)); }
};

TEST_F(FingerprintLibraryTest, AnEnrolmentReportsEachSampleAndListsTheRecord)
{
    WrapperPtr w = Open();
    bool answer = true;
    EXPECT_EQ(Take(Fp(w).CheckFpAvailable(&answer)), (Outcome{0, ""}));
    EXPECT_FALSE(answer) << "a factory drive holds no record";

    Progress progress;
    EXPECT_EQ(Enroll(w, "left thumb", 7, "thumb-L", &progress), (Outcome{0, ""}));
    EXPECT_EQ(progress.Reports(), EnrolmentReports());

    const FpNameList list = NameList(w);
    EXPECT_EQ(Name(list.records[0]), "left thumb");
    EXPECT_EQ(list.records[0].tag, 7);
    EXPECT_EQ(list.records[0].slotMask, 1);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(list.records[i].slotMask, 0) << i;
    EXPECT_EQ(Take(Fp(w).CheckFpAvailable(&answer)), (Outcome{0, ""}));
    EXPECT_TRUE(answer);

    const nlohmann::json state = DumpJson("fp-state");
    ASSERT_TRUE(state.at("records").at(0).is_object()) << state.dump();
    EXPECT_EQ(state.at("records").at(0).at("finger"), "thumb-L");
    EXPECT_EQ(state.at("touches"), 0) << "every queued touch was taken";
}

}  // namespace
}  // namespace f5304test
