// The fingerprint slots through the library on the drive, whose sensor takes the touches
// the test queues before each call (three samples per enrolment, six record slots).
#include <algorithm>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
    EXPECT_EQ(std::string(list.records[0].name + 10, 54), std::string(54, '\0')) << "zero-padded";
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

// Six records fill the drive: a seventh enrolment is refused before anything is sent; a
// rename changes one record, a deletion frees exactly the slot it names.
TEST_F(FingerprintLibraryTest, SixRecordsFillTheDriveAndEachSlotIsAddressedByItsIndex)
{
    WrapperPtr w = Open();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Enroll(w, std::string("finger ").append(std::to_string(i)), static_cast<unsigned char>(10 + i),
                         std::string("f").append(std::to_string(i))),
                  (Outcome{0, ""}))
            << i;
    }
    bool full = false;
    EXPECT_EQ(Take(Fp(w).CheckFpFull(&full)), (Outcome{0, ""}));
    EXPECT_TRUE(full);

    emulator_->CommandLog(true);
    Progress progress;
    const std::string name = "seventh";
    EXPECT_EQ(Take(Fp(w).Enroll(name.data(), static_cast<unsigned char>(name.size()), 1, &Record, &progress)),
              (Outcome{39, "RA5304: all fp records are full.\nDeviceSDK: ErrCode=0"}));
    EXPECT_EQ(Commands("ff1002"), std::vector<std::string>{}) << "no enrolment reached the drive";
    EXPECT_TRUE(progress.Reports().empty());

    const std::string renamed = "renamed";
    EXPECT_EQ(Take(Fp(w).ChangeFpName(renamed.data(), static_cast<unsigned char>(renamed.size()), 99, 2)),
              (Outcome{0, ""}));
    EXPECT_EQ(Take(Fp(w).DeleteFpRecord(4)), (Outcome{0, ""}));

    const FpNameList list = NameList(w);
    for (int i = 0; i < 6; ++i) {
        const FpNameRecord& r = list.records[i];
        if (i == 4) {
            EXPECT_EQ(r.slotMask, 0) << "deleted";
            continue;
        }
        EXPECT_EQ(Name(r), i == 2 ? renamed : "finger " + std::to_string(i)) << i;
        EXPECT_EQ(r.tag, i == 2 ? 99 : 10 + i) << i;
        EXPECT_EQ(r.slotMask, 1 << i) << i;
    }
    const nlohmann::json records = DumpJson("fp-state").at("records");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(records.at(i).is_null(), i == 4) << records.dump();
    EXPECT_EQ(Take(Fp(w).CheckFpFull(&full)), (Outcome{0, ""}));
    EXPECT_FALSE(full);
}

// A known finger is identified (and opens the secure area as asked); a finger the drive does
// not know, or cannot read, fails each of the three tries.
TEST_F(FingerprintLibraryTest, IdentificationKnowsOnlyEnrolledFingers)
{
    WrapperPtr w = Open();
    ASSERT_EQ(Enroll(w, "index", 1, "index-R"), (Outcome{0, ""}));
    const Outcome refused{40, "RA5304: Failed to indentify fp.\nDeviceSDK: ErrCode=1032"};
    const Outcome refusedOpen{40, "RA5304: Failed to indentify fp.\nDeviceSDK: ErrCode=1037"};
    struct Row {
        const char* finger;
        int touches;
        int open;  // -1: Identify; 0, 1: IdentifyOpenSecureDisk with that open mode
        Outcome outcome;
        const char* secureLun;
    };
    const Row rows[] = {
        {"index-R", 1, -1, {0, ""}, "closed"},
        {"index-R", 1, 0, {0, ""}, "open"},
        {"index-R", 1, 1, {0, ""}, "read-only"},
        {"thumb-L", 3, -1, refused, "closed"},
        {"none", 3, 0, refusedOpen, "closed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.finger) + " open " + std::to_string(row.open));
        Touch(row.finger, row.touches);
        Progress progress;
        const Outcome got = Take(row.open < 0 ? Fp(w).Identify(&Record, &progress)
                                              : Fp(w).IdentifyOpenSecureDisk(&Record, &progress, row.open == 1));
        EXPECT_EQ(got, row.outcome);
        const nlohmann::json state = DumpJson("fp-state");
        EXPECT_EQ(state.at("secureLun"), row.secureLun);
        EXPECT_EQ(state.at("authenticated"), row.outcome.code == 0);
        EXPECT_EQ(state.at("touches"), 0);
        bool admin = false;
        EXPECT_EQ(Take(Fp(w).CheckFpAdminAuth(&admin)), (Outcome{0, ""}));
        EXPECT_EQ(admin, row.outcome.code == 0);
        if (row.outcome.code == 0) {
            EXPECT_EQ(progress.Reports(), (std::vector<Report>{{1, 0}, {2, 17}, {16, 16}}));
        }
        EXPECT_EQ(Take(w->Logout(false)), (Outcome{0, ""}));
        EXPECT_EQ(Take(Fp(w).ClearFpAuthentication()), (Outcome{0, ""}));
    }
}

// CancelEnroll from another thread while the drive waits for a finger ends the enrolment;
// nothing is stored and the next enrolment runs.
TEST_F(FingerprintLibraryTest, AnEnrolmentWaitingForAFingerIsCancelledFromAnotherThread)
{
    WrapperPtr w = Open();
    Progress progress;
    std::future<void> wanted = progress.firstReport.get_future();
    const std::string name = "never";
    std::future<Outcome> enrolment = std::async(std::launch::async, [&] {
        return Take(Fp(w).Enroll(name.data(), static_cast<unsigned char>(name.size()), 1, &Record, &progress));
    });
    wanted.wait();
    EXPECT_FALSE(Fp(w).CancelEnroll(true));
    EXPECT_EQ(enrolment.get(), (Outcome{39, "RA5304: Failed to enroll fp.\nDeviceSDK: ErrCode=1029"}));
    EXPECT_EQ(progress.Reports().front(), (Report{1, 3}));
    const nlohmann::json state = DumpJson("fp-state");
    for (const nlohmann::json& r : state.at("records")) EXPECT_TRUE(r.is_null()) << r.dump();
    EXPECT_TRUE(Fp(w).CancelEnroll(false));

    EXPECT_EQ(Enroll(w, "next", 2, "middle-L"), (Outcome{0, ""}));
    EXPECT_EQ(NameList(w).records[0].slotMask, 1);
}

}  // namespace
}  // namespace f5304test
