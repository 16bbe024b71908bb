// The hidden-area pages: each page written or read with the wrapper's password inside a
// continuous-access session, a page not yet ours protected first, a page of another
// password cleared and protected again, and the failure lines.
#include <gtest/gtest.h>

#include "tests/f5304/wrapper/WrapperRig.h"

namespace {

using namespace std::chrono_literals;
using f5304::CallId;
using f5304test::Outcome;
using f5304test::Take;
using f5304test::WrapperRig;

using Numbers = std::vector<std::uint64_t>;

TEST(HiddenPagesTest, EachPageGoesAloneWithThePasswordInsideOneOpenSession)
{
    // The pages go in at 14, 15 and 16 in one call, so the test can tell a single open for the
    // whole range from one open per page.
    WrapperRig rig;
    rig.Select();
    std::vector<unsigned char> pages(3 * 512);
    // Just the first byte of each 512-byte page is marked, 'A', 'B' and 'C'. The recorded calls
    // carry that byte, so a buffer not advanced by 512 per page would show up in the checks below.
    for (int p = 0; p < 3; ++p) pages[static_cast<std::size_t>(p) * 512] = static_cast<unsigned char>('A' + p);
    EXPECT_EQ(Take(rig.wrapper->WriteHidden(pages.data(), 3, 14)), (Outcome{0, ""}));
    // No close follows the last write: the session stays open after the method returns, and the
    // Logout at the end of the test relies on that.
    EXPECT_EQ(rig.sdk.Ids(), (std::vector<CallId>{CallId::OpenContinuousAccess, CallId::WriteProtectHidden,
                                                  CallId::WriteProtectHidden, CallId::WriteProtectHidden}));
    const auto writes = rig.sdk.Of(CallId::WriteProtectHidden);
    for (std::size_t i = 0; i < 3; ++i) {
        // page, count 1, password length 7, the page's first byte
        EXPECT_EQ(writes[i].numbers, (Numbers{14 + i, 1, 7, static_cast<std::uint64_t>('A' + i)}));
        EXPECT_EQ(writes[i].bytes, "hidpass");
    }
    std::vector<unsigned char> read(2 * 512);
    EXPECT_EQ(Take(rig.wrapper->ReadHidden(read.data(), 2, 4)), (Outcome{0, ""}));
    // The expected bytes follow the page number: page 4 gives 'e' and page 5 gives 'f', each at
    // the start of its own 512 bytes.
    EXPECT_EQ(read[0], 'a' + 4);
    EXPECT_EQ(read[512], 'a' + 5);
    // Any other device step closes the session first.
    rig.sdk.calls.clear();
    // The outcome is dropped because the order of calls is what counts here. With the record just
    // cleared, the first entry has to be the close.
    Take(rig.wrapper->Logout(false));
    EXPECT_EQ(rig.sdk.Ids().front(), CallId::CloseContinuousAccess);
}

// The page is protected as slot 3 does it, continuous access closed first, and then written
// again in a session opened anew; those tries end only on a final result (53 is none).
TEST(HiddenPagesTest, APageNotYetOursIsProtectedThenRepeated)
{
    using Ids = std::vector<CallId>;
    // For results 53, 0 the first write is refused, the session is closed, the page is protected,
    // a new session is opened and the second write lands.
    const Ids once = {CallId::OpenContinuousAccess, CallId::WriteProtectHidden, CallId::CloseContinuousAccess,
                      CallId::SetPWS_ProtectHidden, CallId::OpenContinuousAccess, CallId::WriteProtectHidden};
    Ids thrice = once;
    // With 53, 53, 53, 0 the first refusal leads to the protection; the next two are simply
    // repeated in the reopened session until the fourth write returns 0.
    thrice.insert(thrice.end(), {CallId::WriteProtectHidden, CallId::WriteProtectHidden});
    const struct {
        std::vector<int> writes;
        Ids calls;
    } rows[] = {{{53, 0}, once}, {{56, 0}, once}, {{53, 53, 53, 0}, thrice}};
    for (const auto& row : rows) {
        WrapperRig rig;
        rig.Select();
        rig.sdk.Script(CallId::WriteProtectHidden, row.writes);
        unsigned char page[512] = {};
        EXPECT_EQ(Take(rig.wrapper->WriteHidden(page, 1, 7)), (Outcome{0, ""}));
        EXPECT_EQ(rig.sdk.Ids(), row.calls);
        const auto protects = rig.sdk.Of(CallId::SetPWS_ProtectHidden);
        // Exactly one protection is expected, even in the row where 53 comes back three times. The
        // assert also guards the index used next.
        ASSERT_EQ(protects.size(), 1u);
        EXPECT_EQ(protects[0].numbers, (Numbers{7, 1, 7, 3}));  // page 7, count 1, mode 3
        EXPECT_EQ(protects[0].bytes, "hidpass");
    }
}

// A page protected on the way whose transfer then fails says the drive may hold the
// protection; a page that needed none says nothing of it.
TEST(HiddenPagesTest, AFailureAfterProtectingThePageSaysItMayBeProtected)
{
    const std::string line = "RA5304: Page 5 may now be protected with the hidden-area password.";
    const struct {
        const char* what;
        bool write;
        // Results handed out call by call: transfers to the write or the read, whichever the row
        // uses, and protects to the protection. A 21 is given three times because it is retried,
        // while 20 ends the step at once.
        std::vector<int> transfers, protects;
        bool said;
    } rows[] = {
        {"write after the protection", true, {53, 20}, {0}, true},
        {"read after the protection", false, {56, 21, 21, 21}, {0}, true},
        {"write after a failed protection", true, {53, 20}, {21, 21, 21}, true},
        {"write of a page already ours", true, {20}, {0}, false},
    };
    for (const auto& row : rows) {
        WrapperRig rig;
        rig.Select();
        rig.sdk.Script(row.write ? CallId::WriteProtectHidden : CallId::ReadProtectHidden, row.transfers);
        rig.sdk.Script(CallId::SetPWS_ProtectHidden, row.protects);
        unsigned char page[512] = {};
        const Outcome out = Take(row.write ? rig.wrapper->WriteHidden(page, 1, 5) : rig.wrapper->ReadHidden(page, 1, 5));
        // The code follows the direction of the transfer, 15 for a write and 16 for a read, even
        // in the row where the protection is the step that fails.
        EXPECT_EQ(out.code, row.write ? 15 : 16) << row.what;
        EXPECT_EQ(out.message.find(line) != std::string::npos, row.said) << row.what << ": " << out.message;
    }
}

TEST(HiddenPagesTest, APageOfAnotherPasswordIsClearedAndProtectedAgain)
{
    WrapperRig rig;
    rig.Select();
    // The 49 answers the first protection of page 3, which leads to the clear; the 0 answers the
    // second one. Page 4 then needs a single call, so index 2 below is page 4.
    rig.sdk.Script(CallId::SetPWS_ProtectHidden, {49, 0});
    EXPECT_EQ(Take(rig.wrapper->SetHiddenPassword(3, 2, false)), (Outcome{0, ""}));
    EXPECT_EQ(rig.sdk.Ids(), (std::vector<CallId>{CallId::SetPWS_ProtectHidden, CallId::ClearPWS_ProtectHidden,
                                                  CallId::SetPWS_ProtectHidden, CallId::SetPWS_ProtectHidden}));
    EXPECT_EQ(rig.sdk.Of(CallId::ClearPWS_ProtectHidden)[0].numbers, (Numbers{3, 1}));
    EXPECT_EQ(rig.sdk.Of(CallId::SetPWS_ProtectHidden)[2].numbers, (Numbers{4, 1, 7, 3}));
    rig.sdk.calls.clear();
    EXPECT_EQ(Take(rig.wrapper->SetHiddenPassword(0, 16, true)), (Outcome{0, ""}));
    // Here one call covers the range, start 0 and count 16, where the call with false above went
    // page by page with count 1.
    EXPECT_EQ(rig.sdk.Of(CallId::SetPWS_ProtectHidden)[0].numbers, (Numbers{0, 16, 7, 3}));
}

TEST(HiddenPagesTest, FailuresNameTheStepAndStopAtTheFirstPage)
{
    // The results are scripted for the call named by id, and calls is how often that call must
    // have been made by the time the method gives up.
    struct Row {
        CallId id;
        std::vector<int> results;
        Outcome out;
        std::size_t calls;
    };
    // Two pages are asked for in each row, so a count of 1 means the second page was never tried.
    // The 3 for result 21 is the same first page tried three times.
    const Row rows[] = {
        {CallId::WriteProtectHidden, {20}, {15, "RA5304: Failed to write into hidden area\nDeviceSDK::WriteHidden: ErrCode=20"}, 1},
        {CallId::ReadProtectHidden, {21, 21, 21}, {16, "RA5304: Failed to read from hidden area\nDeviceSDK::ReadHidden: ErrCode=21"}, 3},
        {CallId::ClearPWS_ProtectHidden, {57}, {1, "RA5304: Device reported an error.\nDeviceSDK::CleanHidden: ErrCode=57"}, 1},
        {CallId::SetPWS_ProtectHidden, {20}, {1, "RA5304: Device reported an error.\nDeviceSDK::SetHiddenPassword: ErrCode=20"}, 1},
    };
    for (const Row& row : rows) {
        WrapperRig rig;
        rig.Select();
        rig.sdk.Script(row.id, row.results);
        std::vector<unsigned char> pages(2 * 512);
        Outcome out;
        // Picks the wrapper method that issues the scripted call, with pages 0 and 1 as the range.
        switch (row.id) {
        case CallId::WriteProtectHidden: out = Take(rig.wrapper->WriteHidden(pages.data(), 2, 0)); break;
        case CallId::ReadProtectHidden: out = Take(rig.wrapper->ReadHidden(pages.data(), 2, 0)); break;
        case CallId::ClearPWS_ProtectHidden: out = Take(rig.wrapper->CleanHiddenPassword(0, 2, false)); break;
        default: out = Take(rig.wrapper->SetHiddenPassword(0, 2, false)); break;
        }
        EXPECT_EQ(out, row.out);
        EXPECT_EQ(rig.sdk.Of(row.id).size(), row.calls) << static_cast<int>(row.id);
    }
}

TEST(HiddenPagesTest, EmptyRangesNullBuffersAndWrappingRangesCallNothing)
{
    WrapperRig rig;
    rig.Select();
    unsigned char page[512] = {};
    EXPECT_EQ(Take(rig.wrapper->WriteHidden(page, 0, 5)), (Outcome{0, ""}));
    EXPECT_EQ(Take(rig.wrapper->ReadHidden(nullptr, 1, 0)).code, 16);
    // Two pages from 0xFFFFFFFF would run past the 32-bit page number and continue at page 0, so
    // the range is refused as a failed write.
    EXPECT_EQ(Take(rig.wrapper->WriteHidden(page, 2, 0xFFFFFFFFu)).code, 15);
    // Covers the three calls above together: not even a session is opened for them.
    EXPECT_TRUE(rig.sdk.calls.empty());
    // Not protected is what clearing wants: 53 counts as done.
    rig.sdk.Script(CallId::ClearPWS_ProtectHidden, {53});
    EXPECT_EQ(Take(rig.wrapper->CleanHiddenPassword(2, 1, true)), (Outcome{0, ""}));
}

TEST(ContinuousAccessTest, AFailedOpenIsRetriedByTheNextStepAndMappedLikePasswords)
{
    WrapperRig rig;
    rig.Select();
    rig.sdk.Script(CallId::OpenContinuousAccess, {50, 50, 50});
    unsigned char page[512] = {};
    // The failed open decides the outcome: code 24 and the name of the open step, not the 15 of a
    // failed hidden write.
    EXPECT_EQ(Take(rig.wrapper->WriteHidden(page, 1, 0)),
              (Outcome{24, "RA5304: Device is in use by another application.\nDeviceSDK:OpenContinuousAccess: ErrCode=50"}));
    // Drops the record of the failed open, so that front() below is the first call made by Logout.
    rig.sdk.calls.clear();
    // The entry remembers the failure: the next close is sent although nothing is open.
    Take(rig.wrapper->Logout(false));
    EXPECT_EQ(rig.sdk.Ids().front(), CallId::CloseContinuousAccess);
}

}  // namespace
