// Continuous access and the hidden-area pages: opened once per run of transfers and
// closed by the next other operation; pages without protection protected on the fly; a
// page under another password left alone on a read.
#include <gtest/gtest.h>

#include "tests/f5104/WrapperRig.h"

namespace {

using f5104::Op;
using f5104test::Outcome;
using f5104test::Take;
using f5104test::WrapperRig;
using Ops = std::vector<Op>;

class HiddenTest : public ::testing::Test {
protected:
    HiddenTest() { rig_.Select(); }

    WrapperRig rig_;
    std::vector<unsigned char> pages_ = std::vector<unsigned char>(3 * 512, 0xAB);
};

TEST_F(HiddenTest, ContinuousAccessIsOpenedOncePerRunAndClosedByTheNextOperation)
{
    EXPECT_EQ(Take(rig_.wrapper->WriteHidden(pages_.data(), 2, 4)).code, 0);
    EXPECT_EQ(Take(rig_.wrapper->ReadHidden(pages_.data(), 1, 6)).code, 0);
    EXPECT_EQ(Take(rig_.wrapper->SetPassword("pw", 2)).code, 0);
    EXPECT_EQ(Take(rig_.wrapper->WriteHidden(pages_.data(), 1, 7)).code, 0);
    EXPECT_EQ(rig_.sdk.Ops(), (Ops{Op::OpenContinuousAccess, Op::WriteProtectHidden, Op::WriteProtectHidden,
                                   Op::ReadProtectHidden, Op::CloseContinuousAccess, Op::SetPassword,
                                   Op::OpenContinuousAccess, Op::WriteProtectHidden}));
    // Kind 2; pages one at a time under the built-in password.
    EXPECT_EQ(rig_.sdk.Of(Op::OpenContinuousAccess).at(0).numbers, (std::vector<std::uint64_t>{2}));
    const auto writes = rig_.sdk.Of(Op::WriteProtectHidden);
    EXPECT_EQ(writes.at(0).numbers, (std::vector<std::uint64_t>{4, 1, 7, 0xAB}));
    EXPECT_EQ(writes.at(1).numbers.at(0), 5u);
    EXPECT_EQ(writes.at(0).bytes, "hidpass");
    // A read fills the caller's buffer at the page's offset.
    EXPECT_EQ(pages_[0], 6);
    // No line carries the password.
    for (const std::string& line : rig_.log.Take()) EXPECT_EQ(line.find("hidpass"), std::string::npos) << line;
}

// Selecting another drive ends the continuous access of the one left behind: it would
// otherwise stay authenticated after the wrapper is done with it.
TEST_F(HiddenTest, SelectingAnotherDriveClosesTheContinuousAccessLeftOpen)
{
    rig_.sdk.tokens = {{'I', 0, 'J'}, {'E', 'F', 'G'}};
    EXPECT_EQ(Take(rig_.wrapper->WriteHidden(pages_.data(), 1, 0)).code, 0);
    EXPECT_EQ(Take(rig_.wrapper->SetActiveDevice('G')).code, 0);
    EXPECT_EQ(Take(rig_.wrapper->WriteHidden(pages_.data(), 1, 0)).code, 0);
    rig_.wrapper.reset();
    std::vector<std::pair<Op, char>> access;
    for (const auto& call : rig_.sdk.calls) {
        if (call.op == Op::OpenContinuousAccess || call.op == Op::CloseContinuousAccess) {
            access.emplace_back(call.op, call.letter);
        }
    }
    EXPECT_EQ(access, (std::vector<std::pair<Op, char>>{{Op::OpenContinuousAccess, 'J'},
                                                        {Op::CloseContinuousAccess, 'J'},
                                                        {Op::OpenContinuousAccess, 'G'},
                                                        {Op::CloseContinuousAccess, 'G'}}));
}

TEST_F(HiddenTest, AFailedOpenIsRepeatedNextTimeWhateverItsStateSays)
{
    rig_.sdk.Script(Op::OpenContinuousAccess, {20});
    // The transfer is posted whatever the open answered; the open's lines and code stay.
    EXPECT_EQ(Take(rig_.wrapper->WriteHidden(pages_.data(), 1, 0)),
              (Outcome{1, "VE5104: Device reported an error.\nDeviceSDK:OpenContinuousAccess: ErrCode=20"}));
    EXPECT_EQ(rig_.sdk.Of(Op::WriteProtectHidden).size(), 1u);
    rig_.sdk.calls.clear();
    EXPECT_EQ(Take(rig_.wrapper->WriteHidden(pages_.data(), 1, 1)).code, 0);
    EXPECT_EQ(rig_.sdk.Ops(), (Ops{Op::OpenContinuousAccess, Op::WriteProtectHidden}));
}

TEST_F(HiddenTest, AnUnprotectedPageIsProtectedWithTheBuiltInPasswordThenWritten)
{
    // 53 is not final: three tries, then the recovery.
    rig_.sdk.Script(Op::WriteProtectHidden, {53, 53, 53});
    EXPECT_EQ(Take(rig_.wrapper->WriteHidden(pages_.data(), 1, 9)).code, 0);
    EXPECT_EQ(rig_.sdk.Ops(), (Ops{Op::OpenContinuousAccess, Op::WriteProtectHidden, Op::WriteProtectHidden,
                                   Op::WriteProtectHidden, Op::CloseContinuousAccess,
                                   Op::SetPWS_ProtectHidden, Op::OpenContinuousAccess, Op::WriteProtectHidden}));
    const auto protect = rig_.sdk.Of(Op::SetPWS_ProtectHidden).at(0);
    EXPECT_EQ(protect.numbers, (std::vector<std::uint64_t>{9, 1, 7, 3}));
    EXPECT_EQ(protect.bytes, "hidpass");
}

TEST_F(HiddenTest, AProtectionUnderAnotherPasswordIsClearedBeforeAWrite)
{
    rig_.sdk.Script(Op::WriteProtectHidden, {56});
    rig_.sdk.Script(Op::SetPWS_ProtectHidden, {49});
    EXPECT_EQ(Take(rig_.wrapper->WriteHidden(pages_.data(), 1, 3)).code, 0);
    EXPECT_EQ(rig_.sdk.Ops(),
              (Ops{Op::OpenContinuousAccess, Op::WriteProtectHidden, Op::CloseContinuousAccess,
                   Op::SetPWS_ProtectHidden, Op::ClearPWS_ProtectHidden, Op::SetPWS_ProtectHidden,
                   Op::OpenContinuousAccess, Op::WriteProtectHidden}));
}

TEST_F(HiddenTest, TransferFailures)
{
    struct Row {
        bool write;
        std::vector<int> results;
        Outcome out;
        std::size_t transfers;
    };
    const Row rows[] = {
        // A read of a page under another password takes nothing over: the page stays as it is.
        {false, {56}, {16, "VE5104: Failed to read from hidden area\nDeviceSDK::ReadHidden: ErrCode=56"}, 1},
        {false, {-1, -1, -1}, {31, "VE5104: Wait event failed.\nDeviceSDK::ReadHidden: ErrCode=-1"}, 3},
        {false, {1, 1, 20}, {16, "VE5104: Failed to read from hidden area\nDeviceSDK::ReadHidden: ErrCode=20"}, 3},
        {true, {20}, {15, "VE5104: Failed to write into hidden area\nDeviceSDK::WriteHidden: ErrCode=20"}, 1},
    };
    for (const Row& row : rows) {
        WrapperRig rig;
        rig.Select();
        rig.sdk.Script(row.write ? Op::WriteProtectHidden : Op::ReadProtectHidden, row.results);
        const Outcome out = Take(row.write ? rig.wrapper->WriteHidden(pages_.data(), 3, 0)
                                           : rig.wrapper->ReadHidden(pages_.data(), 3, 0));
        EXPECT_EQ(out, row.out);
        EXPECT_EQ(rig.sdk.Of(row.write ? Op::WriteProtectHidden : Op::ReadProtectHidden).size(), row.transfers);
        EXPECT_TRUE(rig.sdk.Of(Op::SetPWS_ProtectHidden).empty());
        EXPECT_TRUE(rig.sdk.Of(Op::ClearPWS_ProtectHidden).empty());
    }
}

// A failed write ends the continuous access it opened (the drive would stay authenticated
// behind a reported failure); a protection set on the fly before it stays and is said.
TEST_F(HiddenTest, AFailedWriteClosesTheAccessAndSaysAProtectionSetOnTheFly)
{
    struct Row {
        const char* name;
        std::vector<int> writes, protects;
        Outcome out;
    };
    const std::string failed = "VE5104: Failed to write into hidden area\nDeviceSDK::WriteHidden: ErrCode=30";
    const std::string mayBe = "\nVE5104: The page protection may be in force.";
    // 30 is final, 53 is tried three times.
    const Row rows[] = {
        {"protected page", {30}, {}, {15, failed}},
        {"protected on the fly", {53, 53, 53, 30}, {}, {15, failed + mayBe}},
        {"protection failed", {53, 53, 53, 30}, {30},
         {15, failed + mayBe + "\nVE5104: Device reported an error.\nDeviceSDK::ReadHidden: ErrCode=30"}},
    };
    for (const Row& row : rows) {
        WrapperRig rig;
        rig.Select();
        rig.sdk.Script(Op::WriteProtectHidden, row.writes);
        rig.sdk.Script(Op::SetPWS_ProtectHidden, row.protects);
        EXPECT_EQ(Take(rig.wrapper->WriteHidden(pages_.data(), 1, 0)), row.out) << row.name;
        ASSERT_FALSE(rig.sdk.calls.empty());
        EXPECT_EQ(rig.sdk.calls.back().op, Op::CloseContinuousAccess) << row.name;
    }
}

TEST_F(HiddenTest, NoPagesMeansNoCallsForTransfersButProtectionStillClosesAccess)
{
    Take(rig_.wrapper->WriteHidden(pages_.data(), 1, 0));
    rig_.sdk.calls.clear();
    EXPECT_EQ(Take(rig_.wrapper->WriteHidden(pages_.data(), 0, 0)).code, 0);
    EXPECT_EQ(Take(rig_.wrapper->ReadHidden(nullptr, 0, 0)).code, 0);
    EXPECT_TRUE(rig_.sdk.calls.empty());
    EXPECT_EQ(Take(rig_.wrapper->SetHiddenPassword(0, 0, false)).code, 0);
    EXPECT_EQ(rig_.sdk.Ops(), (Ops{Op::CloseContinuousAccess}));
    EXPECT_EQ(Take(rig_.wrapper->ReadHidden(nullptr, 1, 0)).code, 2);
}

TEST_F(HiddenTest, ProtectingAndClearingRanges)
{
    EXPECT_EQ(Take(rig_.wrapper->SetHiddenPassword(2, 3, true)).code, 0);
    EXPECT_EQ(rig_.sdk.Of(Op::SetPWS_ProtectHidden).at(0).numbers, (std::vector<std::uint64_t>{2, 3, 7, 3}));
    // Clearing page by page; an unprotected page (53) is no failure.
    rig_.sdk.Script(Op::ClearPWS_ProtectHidden, {53, 0});
    EXPECT_EQ(Take(rig_.wrapper->CleanHiddenPassword(2, 2, false)).code, 0);
    const auto clears = rig_.sdk.Of(Op::ClearPWS_ProtectHidden);
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_EQ(clears[1].numbers, (std::vector<std::uint64_t>{3, 1}));
    rig_.sdk.Script(Op::ClearPWS_ProtectHidden, {20});
    EXPECT_EQ(Take(rig_.wrapper->CleanHiddenPassword(0, 9, true)),
              (Outcome{1, "VE5104: Device reported an error.\nDeviceSDK::CleanHidden: ErrCode=20"}));
    rig_.sdk.Script(Op::SetPWS_ProtectHidden, {30});
    EXPECT_EQ(Take(rig_.wrapper->SetHiddenPassword(0, 9, true)),
              (Outcome{1, "VE5104: Device reported an error.\nDeviceSDK::ReadHidden: ErrCode=30"}));
}

}  // namespace
