// The CD-ROM burn: opened with the key blocks when protected, written in 32-block chunks
// of which the last holds only the blocks the image needs, progress after each chunk,
// a cancel that still closes the area, and the failure lines.
#include <gtest/gtest.h>

#include "tests/f5304/wrapper/WrapperRig.h"

namespace {

using f5304::CallId;
using f5304test::Outcome;
using f5304test::Take;
using f5304test::WrapperRig;
using Numbers = std::vector<std::uint64_t>;

// Runs BurnCdImage against a recording SDK and checks both the bytes that reach the area and the
// calls that carried them. A burn opens the area, writes chunk by chunk with a progress report
// after each, closes the area and last of all announces the media change. The tests follow that
// path for several sizes, for protected and plain areas, for a cancel and for a failure at each
// step. Every burn gets its own WrapperRig, so the calls recorded belong to it alone, and a device
// must be selected before burning.
struct Progress {
    std::vector<std::pair<unsigned, unsigned>> calls;
    std::size_t cancelAfter = 0;  // 0: never
};
// Answers true to go on. The call is stored before the count is compared, so cancelAfter = 1 gives
// 1 < 1 and already stops the first report.
bool Record(unsigned done, unsigned total, void* context)
{
    auto* p = static_cast<Progress*>(context);
    p->calls.emplace_back(done, total);
    return p->cancelAfter == 0 || p->calls.size() < p->cancelAfter;
}

// The pattern repeats every 256 bytes, so all 2048-byte blocks look alike. Shifts within a block
// show in the bytes, while the order of blocks is checked through the recorded block numbers.
std::vector<unsigned char> Image(std::size_t size)
{
    std::vector<unsigned char> image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<unsigned char>(i * 7 + 1);
    return image;
}

TEST(BurnTest, ChunksOf32BlocksTheLastOnlyAsLongAsNeeded)
{
    struct Row {
        std::size_t size;
        Numbers firstBlocks;
        Numbers blockCounts;
    };
    // 65537 bytes are one full chunk and one byte, so the second write starts at block 32 and
    // carries 1 block. An empty image writes nothing.
    const Row rows[] = {
        {0, {}, {}},
        {1, {0}, {1}},
        {65536, {0}, {32}},
        {65537, {0, 32}, {32, 1}},
        {65536 + 31 * 2048, {0, 32}, {32, 31}},  // one block short of two chunks
    };
    for (const Row& row : rows) {
        WrapperRig rig;
        rig.Select();
        const std::vector<unsigned char> image = Image(row.size);
        Progress progress;
        EXPECT_EQ(Take(rig.wrapper->BurnCdImage(image.data(), static_cast<unsigned>(row.size), nullptr, 0, &Record,
                                                &progress)),
                  (Outcome{0, ""}));
        Numbers firsts, counts;
        for (const auto& call : rig.sdk.Of(CallId::WriteBlockCDROM)) {
            // The first number of a write is its starting block and the second its block count.
            firsts.push_back(call.numbers[0]);
            counts.push_back(call.numbers[1]);
        }
        EXPECT_EQ(firsts, row.firstBlocks) << row.size;
        EXPECT_EQ(counts, row.blockCounts) << row.size;
        // The area holds the image, then zeros to the end of its last block.
        ASSERT_GE(rig.sdk.cd.size(), row.size);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.sdk.cd.begin()));
        // The image is rounded up to whole blocks: 1 byte leaves 2048 in the area.
        EXPECT_EQ(rig.sdk.cd.size() % 2048, 0u);
        EXPECT_TRUE(std::all_of(rig.sdk.cd.begin() + static_cast<std::ptrdiff_t>(row.size), rig.sdk.cd.end(),
                                [](unsigned char b) { return b == 0; }));
        std::vector<std::pair<unsigned, unsigned>> expected;
        for (std::size_t done = 0; done < row.size;) {
            // Reports count image bytes, not padded ones: 65537 gives 65536 and then 65537. Size 0
            // never enters the loop, so no report is expected.
            done = std::min(row.size, done + 65536);
            expected.emplace_back(static_cast<unsigned>(done), static_cast<unsigned>(row.size));
        }
        EXPECT_EQ(progress.calls, expected);
        const std::vector<CallId> ids = rig.sdk.Ids();
        // The announcement comes after the close, and even an empty image gets it.
        EXPECT_EQ(ids.back(), CallId::SetDevice_MediaChanged);
        EXPECT_EQ(rig.sdk.Of(CallId::CloseLockedCDROM).at(0).numbers, (Numbers{1})) << "relocked";
    }
}

TEST(BurnTest, AProtectedAreaIsOpenedWithTheKeysAndWrittenWithTheSessionKey)
{
    for (const bool isProtected : {true, false}) {
        WrapperRig rig;
        rig.Select();
        // Set after Select(), so the burn has to go by the state the drive reports from here on.
        rig.sdk.info.iIsCDROMLocked = isProtected ? 1 : 0;
        const std::vector<unsigned char> image = Image(4096);
        EXPECT_EQ(Take(rig.wrapper->BurnCdImage(image.data(), 4096, nullptr, 0, nullptr, nullptr)), (Outcome{0, ""}));
        // The open call is made for a plain area too, only with all its numbers zero; at(0) throws
        // if it is missing.
        const auto open = rig.sdk.Of(CallId::OpenLockedCDROM).at(0);
        const auto write = rig.sdk.Of(CallId::WriteBlockCDROM).at(0);
        if (isProtected) {
            // Record size 512, the three blocks n, e, d and a 16-byte session key.
            EXPECT_EQ(open.numbers, (Numbers{512, 16, 1, 1}));
            EXPECT_EQ(open.bytes, "nop");
            // Block 0, 2 blocks for the 4096 bytes, and the 16-byte session key length that the
            // open call also carried.
            EXPECT_EQ(write.numbers, (Numbers{0, 2, 16}));
            EXPECT_EQ(write.bytes, std::string(16, '\x5A'));
        } else {
            EXPECT_EQ(open.numbers, (Numbers{0, 0, 0, 0}));
            EXPECT_EQ(write.numbers, (Numbers{0, 2, 0}));
        }
    }
}

TEST(BurnTest, ACancelAfterAChunkClosesTheAreaAndReports27)
{
    WrapperRig rig;
    rig.Select();
    const std::vector<unsigned char> image = Image(3 * 65536);
    Progress progress;
    progress.cancelAfter = 1;
    EXPECT_EQ(Take(rig.wrapper->BurnCdImage(image.data(), 3 * 65536, nullptr, 0, &Record, &progress)),
              (Outcome{27, "RA5304: Operation canceled."}));
    // Two of the three chunks are still unwritten when the callback answers false.
    EXPECT_EQ(rig.sdk.Of(CallId::WriteBlockCDROM).size(), 1u);
    EXPECT_EQ(rig.sdk.Of(CallId::CloseLockedCDROM).size(), 1u);
    // A cancelled burn leaves a partial image, and no media change is announced for it.
    EXPECT_TRUE(rig.sdk.Of(CallId::SetDevice_MediaChanged).empty());
}

// Any failure still closes and relocks the area (a failed open once, as it may have unlocked
// the drive) and reports its own failure; the later steps are skipped.
TEST(BurnTest, AFailedStepSkipsTheLaterOnesButTheClose)
{
    struct Row {
        CallId id;
        Outcome out;
        // Whether CloseLockedCDROM must have been called, which includes the row where that call
        // itself fails.
        bool closed;
    };
    const Row rows[] = {
        {CallId::OpenLockedCDROM, {1, "RA5304: Device reported an error.\nDeviceSDK::OpenLockedCDROM: ErrCode=35"}, true},
        {CallId::WriteBlockCDROM, {1, "RA5304: Device reported an error.\nDeviceSDK::WriteBlockCDROM: ErrCode=35"}, true},
        {CallId::CloseLockedCDROM, {1, "RA5304: Device reported an error.\nDeviceSDK::CloseLockedCDROM: ErrCode=35"}, true},
        {CallId::SetDevice_MediaChanged, {1, "RA5304: Device reported an error.\nDeviceSDK::MediaChanged: ErrCode=35"}, true},
    };
    for (const Row& row : rows) {
        WrapperRig rig;
        rig.Select();
        // Makes just this one SDK call answer 35, the number that returns as ErrCode in the
        // expected message.
        rig.sdk.Script(row.id, {35});
        const std::vector<unsigned char> image = Image(100);
        EXPECT_EQ(Take(rig.wrapper->BurnCdImage(image.data(), 100, nullptr, 0, nullptr, nullptr)), row.out);
        EXPECT_EQ(rig.sdk.Of(CallId::CloseLockedCDROM).empty(), !row.closed);
        // Each close must pass 1, the relock flag, on the failure paths as well.
        for (const auto& close : rig.sdk.Of(CallId::CloseLockedCDROM)) EXPECT_EQ(close.numbers, (Numbers{1}));
        // The media change row is left out because its failing call is itself recorded. After a
        // failure in any other step, the close included, the announcement must not be made.
        if (row.id != CallId::SetDevice_MediaChanged) {
            EXPECT_TRUE(rig.sdk.Of(CallId::SetDevice_MediaChanged).empty());
        }
    }
}

}  // namespace
