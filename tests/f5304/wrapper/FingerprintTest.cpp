// The fingerprint slots: their calls and failure lines, the state checks, enrolment with the
// full check first, the progress hooks' events and values, and cancelling from another thread.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "tests/f5304/wrapper/WrapperRig.h"

namespace {

using f5304::CallId;
using f5304::FppStatus;
using f5304test::Outcome;
using f5304test::Take;
using f5304test::WrapperRig;
using Numbers = std::vector<std::uint64_t>;

struct Report {
    int event;
    int value;
};
// Shared by the tests that collect reports, so each of them clears it before a run and passes its
// address as the user data.
std::vector<Report> g_reports;
void Collect(int event, int value, void* userData)
{
    // Proves that the wrapper hands the caller's pointer through unchanged.
    EXPECT_EQ(userData, &g_reports);
    g_reports.push_back({event, value});
}
// Needed by EXPECT_EQ to compare vectors of reports.
bool operator==(const Report& a, const Report& b)
{
    return a.event == b.event && a.value == b.value;
}

// An FppStatus: byte 1, byte 2, the running command (byte 3) and the event (byte 4).
FppStatus State(std::uint8_t b1, std::uint8_t b2, std::uint8_t command, std::uint8_t event)
{
    FppStatus s{};
    // The field names run one ahead of the byte numbers used here: raw2 is byte 1 and raw3 is byte
    // 2.
    s.raw2 = b1;
    s.raw3 = b2;
    s.command = command;
    s.event = event;
    return s;
}

// Each row expects two codes: the wrapper's own as the outcome's code, and the SDK's in the second
// line of the message.
TEST(FingerprintSlotsTest, FailuresCarryTheDeviceSdkLineAndTheSlotsMessage)
{
    struct Row {
        CallId id;
        int code;
        std::string line;
    };
    const Row rows[] = {
        {CallId::FPD_ClearFpAuthentication, 2, "RA5304: Failed to clear fp auth."},
        {CallId::FPD_SetFpPassword, 2, "RA5304: Failed to set fp password."},
        {CallId::FPD_LoginFpPassword, 11, "RA5304: Failed to login."},
        {CallId::FPD_ChangeFpPassword, 9, "RA5304: Failed to change fp password."},
        {CallId::FPD_GetFpNameList, 36, "RA5304: Failed to get fpnamelist."},
        {CallId::FPD_DeleteFpRecord, 37, "RA5304: Failed to delete fp record."},
        {CallId::FPD_ChangeFpName, 38, "RA5304: Failed to change fp record."},
        {CallId::FPD_Identify, 40, "RA5304: Failed to indentify fp."},
        {CallId::FPD_Identify_OpenSecureDisk, 40, "RA5304: Failed to indentify fp."},
    };
    for (const Row& row : rows) {
        // A new rig for each row keeps recorded calls and leftover results from reaching the next
        // one.
        WrapperRig rig;
        rig.Select();
        // Two results that are tried again, then a different one: the message must name 20, the
        // result of the last try, and not the 1030 of the first two.
        rig.sdk.Script(row.id, {1030, 1030, 20});
        FpNameList names{};
        IDWStatusPtr status;
        switch (row.id) {
        case CallId::FPD_ClearFpAuthentication: status = rig.wrapper->ClearFpAuthentication(); break;
        case CallId::FPD_SetFpPassword: status = rig.wrapper->SetFpPassword("pw", 2, 1); break;
        case CallId::FPD_LoginFpPassword: status = rig.wrapper->LoginFpPassword("pw"); break;
        case CallId::FPD_ChangeFpPassword: status = rig.wrapper->ChangeFpPassword("a", 1, "b", 1); break;
        case CallId::FPD_GetFpNameList: status = rig.wrapper->GetFpNameList(&names); break;
        case CallId::FPD_DeleteFpRecord: status = rig.wrapper->DeleteFpRecord(2); break;
        case CallId::FPD_ChangeFpName: status = rig.wrapper->ChangeFpName("x", 1, 0, 2); break;
        case CallId::FPD_Identify: status = rig.wrapper->Identify(nullptr, nullptr); break;
        // Stands for FPD_Identify_OpenSecureDisk, the one id in the table without its own case. A
        // row with a new id needs a case too, or it would run this call and find nothing recorded
        // under its id.
        default: status = rig.wrapper->IdentifyOpenSecureDisk(nullptr, nullptr, true); break;
        }
        EXPECT_EQ(Take(std::move(status)), (Outcome{row.code, row.line + "\nDeviceSDK: ErrCode=20"}));
        EXPECT_EQ(rig.sdk.Of(row.id).size(), 3u) << static_cast<int>(row.id);
    }
}

TEST(FingerprintSlotsTest, ArgumentsReachTheSdkAsGiven)
{
    WrapperRig rig;
    rig.Select();
    Take(rig.wrapper->DeleteFpRecord(2));
    Take(rig.wrapper->ChangeFpName("index", 5, 9, 4));
    Take(rig.wrapper->SetFpPassword("pw", 2, 3));
    Take(rig.wrapper->IdentifyOpenSecureDisk(nullptr, nullptr, false));
    Take(rig.wrapper->IdentifyOpenSecureDisk(nullptr, nullptr, true));
    EXPECT_EQ(rig.sdk.Of(CallId::FPD_DeleteFpRecord).at(0).numbers, (Numbers{2}));
    // Name length, tag and record index, in the order the SDK takes them.
    EXPECT_EQ(rig.sdk.Of(CallId::FPD_ChangeFpName).at(0).numbers, (Numbers{5, 9, 4}));
    EXPECT_EQ(rig.sdk.Of(CallId::FPD_ChangeFpName).at(0).bytes, "index");
    // Only the kind is a number here; the password length of 2 is not passed on, as the SDK reads
    // a fixed 16-byte field.
    EXPECT_EQ(rig.sdk.Of(CallId::FPD_SetFpPassword).at(0).numbers, (Numbers{3}));
    const auto opens = rig.sdk.Of(CallId::FPD_Identify_OpenSecureDisk);
    // The read-only flag arrives as the open mode: false is 0 and true is 1.
    EXPECT_EQ(opens.at(0).numbers, (Numbers{0}));
    EXPECT_EQ(opens.at(1).numbers, (Numbers{1}));
    for (const auto& call : rig.sdk.calls) EXPECT_EQ(call.letter, 'J');
}

// An identification that opens the secure LUN and fails (its answer may have been lost) logs
// out before it reports; one whose arguments were refused, or that opens nothing, does not.
TEST(FingerprintSlotsTest, AFailedOpeningIdentificationLogsOut)
{
    struct Row {
        const char* what;
        bool opening;
        std::vector<int> results;
        std::size_t logouts;
    };
    // Results that are tried again are listed three times. The single 20 also checks that a
    // refusal ends the call: a second try would find the script empty, get 0 and turn the expected
    // code 40 into 0.
    const Row rows[] = {
        {"opening, no answer", true, {-1, -1, -1}, 1},
        {"opening, the LUN unreadable", true, {93, 93, 93}, 1},
        {"opening, arguments refused", true, {20}, 0},
        {"opening, identified", true, {0}, 0},
        {"plain, no answer", false, {-1, -1, -1}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WrapperRig rig;
        rig.Select();
        const CallId id = row.opening ? CallId::FPD_Identify_OpenSecureDisk : CallId::FPD_Identify;
        rig.sdk.Script(id, row.results);
        const Outcome o = Take(row.opening ? rig.wrapper->IdentifyOpenSecureDisk(nullptr, nullptr, true)
                                           : rig.wrapper->Identify(nullptr, nullptr));
        // The last scripted result decides the outcome, and the logout made after a failure must
        // not replace the identification's code.
        EXPECT_EQ(o.code, row.results.back() == 0 ? 0 : 40) << o.message;
        const auto logouts = rig.sdk.Of(CallId::FPD_Logout);
        ASSERT_EQ(logouts.size(), row.logouts);
        for (const auto& logout : logouts) EXPECT_EQ(logout.numbers, (Numbers{1})) << "the secure LUN's logout";
    }
}

TEST(FingerprintSlotsTest, ChecksAnswerFromTheRawStatusAndFalseWhenUnreadable)
{
    WrapperRig rig;
    rig.Select();
    std::vector<std::uint8_t> raw(32, 0);
    // The low six bits stand for the six record slots, so 0x3F marks all of them as used.
    raw[16] = 0x3F;
    rig.sdk.rawStatus = raw;
    // Each flag starts as the opposite of the answer expected below, so a check that never wrote
    // its output would be noticed.
    bool initial = true, available = false, full = false, admin = true;
    EXPECT_EQ(Take(rig.wrapper->CheckInitialState(&initial)).code, 0);
    EXPECT_EQ(Take(rig.wrapper->CheckFpAvailable(&available)).code, 0);
    EXPECT_EQ(Take(rig.wrapper->CheckFpFull(&full)).code, 0);
    EXPECT_EQ(Take(rig.wrapper->CheckFpAdminAuth(&admin)).code, 0);
    EXPECT_FALSE(initial);
    EXPECT_TRUE(available);
    EXPECT_TRUE(full);
    EXPECT_FALSE(admin);
    rig.sdk.rawStatus.reset();
    // Set to true again so that the false expected after the failed read must come from the
    // wrapper.
    full = true;
    // The message carries 1025, not the 20 that the fake's raw read returns.
    EXPECT_EQ(Take(rig.wrapper->CheckFpFull(&full)),
              (Outcome{3, "RA5304: Failed to check full fp available.\nDeviceSDK: ErrCode=1025"}));
    EXPECT_FALSE(full);
    EXPECT_EQ(Take(rig.wrapper->CheckInitialState(&initial)).code, 35);
    // The status is still unreadable here, yet the code is 2 and not 3: a null output pointer is
    // reported ahead of the failed read.
    EXPECT_EQ(Take(rig.wrapper->CheckFpFull(nullptr)).code, 2);
}

TEST(EnrollTest, SixUsedRecordsFailWithoutEnrolling)
{
    WrapperRig rig;
    rig.Select();
    std::vector<std::uint8_t> raw(32, 0);
    raw[16] = 0x3F;
    rig.sdk.rawStatus = raw;
    // ErrCode is 0 because no SDK call failed; the wrapper refuses on the record bits alone.
    EXPECT_EQ(Take(rig.wrapper->Enroll("thumb", 5, 0, nullptr, nullptr)),
              (Outcome{39, "RA5304: all fp records are full.\nDeviceSDK: ErrCode=0"}));
    EXPECT_TRUE(rig.sdk.Of(CallId::FPD_Enroll).empty());
    // An unreadable state counts as not full; the enrolment is made once, without repetition.
    rig.sdk.rawStatus.reset();
    // Scripted once on purpose: a repeated enrolment would get 0 from the empty script and
    // succeed.
    rig.sdk.Script(CallId::FPD_Enroll, {1029});
    EXPECT_EQ(Take(rig.wrapper->Enroll("thumb", 5, 7, nullptr, nullptr)),
              (Outcome{39, "RA5304: Failed to enroll fp.\nDeviceSDK: ErrCode=1029"}));
    const auto enrols = rig.sdk.Of(CallId::FPD_Enroll);
    ASSERT_EQ(enrols.size(), 1u);
    // Name length, tag, and 1 for a hook being present: the wrapper passes its own hook even when
    // the caller gives no callback.
    EXPECT_EQ(enrols[0].numbers, (Numbers{5, 7, 1}));
    EXPECT_EQ(enrols[0].bytes, "thumb");
}

TEST(ProgressHookTest, EventsAndValuesOfEnrolmentAndIdentification)
{
    WrapperRig rig;
    rig.Select();
    // The low four bits of a byte give the value: 3 & 15 is 3 for the first state and 0x23 & 15 is
    // 3 for the second. The third would give 4, but its equal bytes turn it into 17.
    rig.sdk.progress = {
        State(3, 5, 0x80, 1),     // finger wanted: byte 1 & 15
        State(1, 0x23, 0x80, 2),  // sample: byte 2 & 15
        State(4, 4, 0x80, 2),     // bytes 1 and 2 equal: the last sample, 17
        State(0, 0, 0x80, 16),
        State(0, 0, 0x80, 9),     // another event: value 0
        State(9, 9, 0x00, 2),     // not enrolling: nothing reported
    };
    g_reports.clear();
    EXPECT_EQ(Take(rig.wrapper->Enroll("thumb", 5, 0, &Collect, &g_reports)).code, 0);
    EXPECT_EQ(g_reports, (std::vector<Report>{{1, 3}, {2, 3}, {2, 17}, {16, 16}, {9, 0}}));
    // Six answers against five reports: the state that is not reported still lets the polling go
    // on.
    EXPECT_EQ(rig.sdk.hookAnswers, (std::vector<int>(6, 1)));

    // The fake picks the state by the number of answers so far. With the six old ones kept, the
    // four new states would never be read.
    rig.sdk.hookAnswers.clear();
    // Identification looks for command 0x40 and ignores the sample bytes: event 1 reports 0
    // although byte 1 is 3, and event 2 reports 17 although the bytes differ. The last state
    // carries the enrolment command and is skipped.
    rig.sdk.progress = {State(3, 5, 0x40, 1), State(1, 2, 0x40, 2), State(0, 0, 0x40, 16), State(0, 0, 0x80, 2)};
    g_reports.clear();
    EXPECT_EQ(Take(rig.wrapper->Identify(&Collect, &g_reports)).code, 0);
    EXPECT_EQ(g_reports, (std::vector<Report>{{1, 0}, {2, 17}, {16, 16}}));
    // No callback: the hook still answers.
    rig.sdk.hookAnswers.clear();
    EXPECT_EQ(Take(rig.wrapper->Identify(nullptr, nullptr)).code, 0);
    EXPECT_EQ(rig.sdk.hookAnswers, (std::vector<int>(4, 1)));
}

TEST(ProgressHookTest, CancelFromAnotherThreadStopsTheNextPoll)
{
    WrapperRig rig;
    rig.Select();
    rig.sdk.progress = std::vector<FppStatus>(5, State(0, 0, 0x80, 1));
    // Before the third poll another thread cancels; the slot's thread is waiting inside Enroll.
    rig.sdk.beforeHook = [&](std::size_t i) {
        // Joining before the poll goes on makes the order certain: the flag is set when the third
        // poll reads it. It also means that CancelEnroll must not wait for the running Enroll, or
        // the test would hang.
        if (i == 2) std::thread([&] { EXPECT_FALSE(rig.wrapper->CancelEnroll(true)); }).join();
    };
    // Still 0, because the fake's result comes from the script and not from the hook's answers.
    EXPECT_EQ(Take(rig.wrapper->Enroll("thumb", 5, 0, nullptr, nullptr)).code, 0);
    // The 0 ends the polling, so the last two of the five states are never asked for.
    EXPECT_EQ(rig.sdk.hookAnswers, (std::vector<int>{1, 1, 0}));
    // The next enrolment starts with the flag set again.
    rig.sdk.hookAnswers.clear();
    // Left in place, it would cancel this second enrolment at its third poll as well.
    rig.sdk.beforeHook = nullptr;
    EXPECT_EQ(Take(rig.wrapper->Enroll("thumb", 5, 0, nullptr, nullptr)).code, 0);
    EXPECT_EQ(rig.sdk.hookAnswers, (std::vector<int>(5, 1)));
    // The return value is the opposite of the argument: true once cancelling is withdrawn, false
    // while it is requested.
    EXPECT_TRUE(rig.wrapper->CancelEnroll(false));
    EXPECT_FALSE(rig.wrapper->CancelIdentify(true));
    EXPECT_TRUE(rig.wrapper->CancelIdentify(false));
}

TEST(NameListTest, TheCallersListIsFilledBySdk)
{
    WrapperRig rig;
    rig.Select();
    // Uses the last of the six records, so a list copied only in part would fail; its slot bit is
    // 1 << 5, which is 0x20.
    std::memcpy(rig.sdk.names.records[5].name, "pinky", 5);
    rig.sdk.names.records[5].nameLength = 5;
    rig.sdk.names.records[5].slotMask = 0x20;
    FpNameList names{};
    EXPECT_EQ(Take(rig.wrapper->GetFpNameList(&names)).code, 0);
    EXPECT_EQ(std::string(names.records[5].name, 5), "pinky");
    EXPECT_EQ(names.records[5].slotMask, 0x20);
    EXPECT_EQ(Take(rig.wrapper->GetFpNameList(nullptr)).code, 2);
}

}  // namespace
