// The CD-ROM burn: unlock with the built-in key, a locked writing session, chunks of up to
// 32 blocks with progress and cancel, the partition closed again on every path once the
// drive may be unlocked, the medium-changed notice; an unlocked partition is opened without
// a key and takes plain blocks.
#include <gtest/gtest.h>

#include "tests/f5104/WrapperRig.h"

namespace {

using f5104::Op;
using f5104test::Outcome;
using f5104test::Take;
using f5104test::WrapperRig;
using Ops = std::vector<Op>;
using Numbers = std::vector<std::uint64_t>;

// Above the step's lines when the drive may be unlocked and no close locked it again.
const std::string kMayBeUnlocked = "VE5104: BurnCdImage: the CD-ROM partition may be left unlocked\n";
// Above the step's lines when a block write may have reached the drive.
const std::string kPartlyWritten = "VE5104: BurnCdImage: the CD-ROM image may be left partly written\n";

struct Progress {
    std::vector<std::pair<unsigned, unsigned>> calls;
    int cancelAfter = -1;
};

bool OnProgress(unsigned done, unsigned total, void* context)
{
    auto* p = static_cast<Progress*>(context);
    p->calls.emplace_back(done, total);
    return p->cancelAfter < 0 || static_cast<int>(p->calls.size()) < p->cancelAfter;
}

class BurnTest : public ::testing::Test {
protected:
    BurnTest()
    {
        rig_.Select();
        rig_.sdk.statusFlag[3] = 1;  // locked
    }
    Outcome Burn(const std::vector<unsigned char>& image)
    {
        return Take(rig_.wrapper->BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0,
                                              &OnProgress, &progress_));
    }
    // First block, block count and the last byte of each chunk written.
    std::vector<Numbers> Chunks() const
    {
        std::vector<Numbers> out;
        for (const auto& c : rig_.sdk.Of(Op::WriteBlockCDROM)) out.push_back({c.numbers[0], c.numbers[1], c.numbers[3]});
        return out;
    }

    WrapperRig rig_;
    Progress progress_;
};

TEST_F(BurnTest, ALockedPartitionIsUnlockedOpenedWrittenAndClosed)
{
    std::vector<unsigned char> image(65537, 0x11);
    image.back() = 0x22;
    EXPECT_EQ(Burn(image), (Outcome{0, ""}));
    EXPECT_EQ(rig_.sdk.Ops(), (Ops{Op::GetStatus, Op::UnlockCDROM, Op::GetStatus, Op::OpenLockedCDROM,
                                   Op::WriteBlockCDROM, Op::WriteBlockCDROM, Op::CloseLockedCDROM}));
    // The key parts n, e, d in order, 512 bits.
    const auto unlock = rig_.sdk.Of(Op::UnlockCDROM).at(0);
    EXPECT_EQ(unlock.numbers, (Numbers{512}));
    EXPECT_EQ(unlock.bytes, "nnnnoooopppp");
    EXPECT_EQ(rig_.sdk.Of(Op::OpenLockedCDROM).at(0).numbers, (Numbers{512, 16}));
    // The close also ends the authenticated state the session's proof opened.
    EXPECT_EQ(rig_.sdk.Of(Op::CloseLockedCDROM).at(0).numbers, (Numbers{1}));
    // The last chunk carries only the block the image needs; its tail is zeros.
    EXPECT_EQ(Chunks(), (std::vector<Numbers>{{0, 32, 0x11}, {32, 1, 0}}));
    for (const auto& c : rig_.sdk.Of(Op::WriteBlockCDROM)) {
        EXPECT_TRUE(c.hasSession);
        EXPECT_EQ(c.bytes, std::string(16, 'Z'));  // the session key the open gave
    }
    EXPECT_EQ(progress_.calls, (std::vector<std::pair<unsigned, unsigned>>{{65536, 65537}, {65537, 65537}}));
}

TEST_F(BurnTest, AnEmptyImageWritesNothingButStillOpensAndCloses)
{
    EXPECT_EQ(Burn({}).code, 0);
    EXPECT_TRUE(rig_.sdk.Of(Op::WriteBlockCDROM).empty());
    EXPECT_TRUE(progress_.calls.empty());
    EXPECT_EQ(rig_.sdk.Of(Op::CloseLockedCDROM).size(), 1u);
    EXPECT_EQ(Take(rig_.wrapper->BurnCdImage(nullptr, 1, nullptr, 0, nullptr, nullptr)).code, 2);
}

// A cancel takes the close's failure as the burn's; a failed chunk keeps its own code and
// lines whatever the close answers. A close that fails leaves the drive said to be unlocked.
// Once a block write may have reached the drive (a chunk written, or a try failing with a
// result that may hide a write: 44, its answer lost) a failure says the old image may be
// partly written; chunks that failed on every try before the drive wrote (the checks, the
// range, the drive refusing its command) do not.
TEST_F(BurnTest, CancelAndChunkFailuresCloseThePartition)
{
    struct Row {
        const char* name;
        int cancelAfter;
        std::vector<int> writes, closes;
        Outcome out;
        std::size_t chunks, closeCalls;
    };
    const auto write = [](int code) {
        return "VE5104: Device reported an error.\nDeviceSDK::WriteBlockCDROM: ErrCode=" + std::to_string(code);
    };
    const std::string closeFailed = "VE5104: Device reported an error.\nDeviceSDK::CloseLockedCDROM: ErrCode=21";
    const std::string cancelled = "VE5104: Operation canceled.";
    const Row rows[] = {
        {"cancelled", 1, {}, {}, {27, kPartlyWritten + cancelled}, 1, 1},
        {"cancelled, the close fails", 1, {}, {21, 21, 21},
         {1, kMayBeUnlocked + kPartlyWritten + closeFailed + "\n" + cancelled}, 1, 3},
        {"a chunk refused", -1, {0, 20}, {}, {1, kPartlyWritten + write(20)}, 2, 1},
        {"a chunk refused, the close fails", -1, {0, 20}, {21, 21, 21},
         {1, kMayBeUnlocked + kPartlyWritten + write(20)}, 2, 3},
        {"every chunk written, the close fails", -1, {}, {21, 21, 21},
         {1, kMayBeUnlocked + kPartlyWritten + closeFailed}, 3, 3},
        {"the first chunk refused before the drive", -1, {20}, {}, {1, write(20)}, 1, 1},
        {"the first chunk refused by the drive on every try", -1, {38, 38, 38}, {}, {1, write(38)}, 3, 1},
        {"the first chunk past the partition on every try", -1, {43, 43, 43}, {}, {1, write(43)}, 3, 1},
        {"the first chunk unanswered on every try", -1, {44, 44, 44}, {}, {1, kPartlyWritten + write(44)}, 3, 1},
        {"the first chunk unanswered, then the table unreadable", -1, {44, 23, 23}, {},
         {1, kPartlyWritten + write(23)}, 3, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WrapperRig rig;
        rig.Select();
        rig.sdk.statusFlag[3] = 1;
        rig.sdk.Script(Op::WriteBlockCDROM, row.writes);
        rig.sdk.Script(Op::CloseLockedCDROM, row.closes);
        Progress progress;
        progress.cancelAfter = row.cancelAfter;
        const std::vector<unsigned char> image(3 * 65536);
        EXPECT_EQ(Take(rig.wrapper->BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0,
                                                &OnProgress, &progress)),
                  row.out);
        EXPECT_EQ(rig.sdk.Of(Op::WriteBlockCDROM).size(), row.chunks);
        EXPECT_EQ(rig.sdk.Of(Op::CloseLockedCDROM).size(), row.closeCalls);
    }
}

TEST_F(BurnTest, AnUnlockedPartitionIsOpenedWithoutAKeyAndTakesPlainBlocks)
{
    rig_.sdk.statusFlag[3] = 0;
    EXPECT_EQ(Burn(std::vector<unsigned char>(4096, 1)).code, 0);
    EXPECT_EQ(rig_.sdk.Ops(),
              (Ops{Op::GetStatus, Op::GetStatus, Op::OpenLockedCDROM, Op::WriteBlockCDROM, Op::CloseLockedCDROM}));
    const auto open = rig_.sdk.Of(Op::OpenLockedCDROM).at(0);
    EXPECT_EQ(open.numbers, (Numbers{512, 16}));
    EXPECT_EQ(open.bytes, "") << "no key parts";
    EXPECT_FALSE(open.hasSession);
    const auto write = rig_.sdk.Of(Op::WriteBlockCDROM).at(0);
    EXPECT_FALSE(write.hasSession);
    EXPECT_EQ(write.numbers, (Numbers{0, 2, 0, 1}));
}

// A failure before the writes: once the unlock may have gone out (any result but its
// refusals) or the session's open was sent, the partition is closed again, the failure
// keeping its own code and lines; a close that fails too leaves the drive said to be
// unlocked.
TEST_F(BurnTest, FailuresBeforeTheWrites)
{
    struct Row {
        const char* name;
        Op op;
        std::vector<int> results, closes;
        Outcome out;
        std::size_t closeCalls;
    };
    const std::string unlock = "VE5104: Device reported an error.\nDeviceSDK::UnlockCDROM: ErrCode=";
    const std::string open = "VE5104: Device reported an error.\nDeviceSDK::OpenLockedCDROM: ErrCode=20";
    const Row rows[] = {
        {"unlock refused before its command", Op::UnlockCDROM, {20}, {}, {1, unlock + "20"}, 0},
        {"not locked after all", Op::UnlockCDROM, {41}, {}, {0, ""}, 1},
        {"unlock refused by the drive three times", Op::UnlockCDROM, {38, 38, 38}, {}, {1, unlock + "38"}, 0},
        // Unreadable pages or proof status: before the unlock's command.
        {"unlock's pages unreadable", Op::UnlockCDROM, {21, 21, 21}, {}, {1, unlock + "21"}, 0},
        // An unreadable status after the unlock's command may hide an unlock the drive took.
        {"unlock unanswered", Op::UnlockCDROM, {39, 39, 39}, {}, {1, unlock + "39"}, 1},
        {"unlock unanswered, then its pages unreadable", Op::UnlockCDROM, {39, 21, 21}, {}, {1, unlock + "21"}, 1},
        {"unlock unanswered, the close fails", Op::UnlockCDROM, {39, 39, 39}, {21, 21, 21},
         {1, kMayBeUnlocked + unlock + "39"}, 3},
        {"open refused", Op::OpenLockedCDROM, {20}, {}, {1, open}, 1},
        {"open refused, the close fails", Op::OpenLockedCDROM, {20}, {21, 21, 21}, {1, kMayBeUnlocked + open}, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WrapperRig rig;
        rig.Select();
        rig.sdk.statusFlag[3] = 1;
        rig.sdk.Script(row.op, row.results);
        rig.sdk.Script(Op::CloseLockedCDROM, row.closes);
        const std::vector<unsigned char> image(10);
        EXPECT_EQ(Take(rig.wrapper->BurnCdImage(image.data(), 10, nullptr, 0, nullptr, nullptr)), row.out);
        EXPECT_EQ(rig.sdk.Of(Op::WriteBlockCDROM).size(), row.out.code == 0 ? 1u : 0u);
        EXPECT_EQ(rig.sdk.Of(Op::CloseLockedCDROM).size(), row.closeCalls);
    }
}

}  // namespace
