// The hidden store through dlopen against the emulated adapter: read-modify-write across
// chunk and sector boundaries, lost, extra, late and short reports, and the traffic of a
// full read and a one-chunk write as the emulator counts it.
#include <gtest/gtest.h>

#include "tests/disk/LibraryRig.h"

namespace {

using disktest::LibraryRig;
using disktest::Take;

// The store is 48 chunks of 256 bytes, 12288 in all. It is erased in sectors of 16 chunks, so the
// sector boundaries lie at chunks 16 and 32.
constexpr unsigned kChunk = 256, kChunks = 48;

std::vector<unsigned char> Pattern()
{
    std::vector<unsigned char> p(kChunks * kChunk);
    // Five times the chunk number plus a ripple of 0 to 6: byte 300 lies in chunk 1 and gets 5 + 6
    // = 11. The largest value is 47 * 5 + 6 = 241, so nothing wraps and no byte looks like erased
    // 0xFF.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>(i / kChunk * 5 + i % 7);
    return p;
}

// Takes the store by value, so the caller's copy stays as it was and calls can be nested. The
// range must fit, as nothing here checks it.
std::vector<unsigned char> With(std::vector<unsigned char> store, unsigned first, unsigned count, unsigned char fill)
{
    std::fill_n(store.begin() + first * kChunk, count * kChunk, fill);
    return store;
}

std::size_t Count(const std::vector<std::string>& log, const std::string& op)
{
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& e) {
        // Matching at position 0 ties the entry to this drive, and the space after the operation
        // keeps a longer operation name with the same beginning from being counted.
        return e.rfind(std::string(disktest::kSerial) + " " + op + " ", 0) == 0;
    }));
}

class HiddenStoreLibrary : public ::testing::Test {
protected:
    // The drive's store holds the pattern, and the wrapper's cache knows it.
    LibraryRig::WrapperPtr Prepared()
    {
        auto w = rig_.Open();
        const auto pattern = Pattern();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // cannot be used in a function that returns one.
        EXPECT_EQ(Take(w->WriteHidden(pattern.data(), kChunks, 0)).code, 0);
        return w;
    }
    std::vector<unsigned char> Store()
    {
        // Taken from the emulator and not through ReadHidden, so a wrong cache in the wrapper
        // cannot hide a wrong store.
        const auto dump = rig_.Dump("hidden");
        return {dump.begin(), dump.end()};
    }

    LibraryRig rig_;
};

TEST_F(HiddenStoreLibrary, ReadModifyWriteKeepsTheNeighbours)
{
    auto w = Prepared();
    EXPECT_EQ(Store(), Pattern());
    const std::vector<unsigned char> a(2 * kChunk, 0xA5), b(kChunk, 0x5A);
    EXPECT_EQ(Take(w->WriteHidden(a.data(), 2, 15)).code, 0);  // across the first sector boundary
    EXPECT_EQ(Take(w->WriteHidden(b.data(), 1, 47)).code, 0);  // the last chunk
    const auto expected = With(With(Pattern(), 15, 2, 0xA5), 47, 1, 0x5A);
    EXPECT_EQ(Store(), expected);
    std::vector<unsigned char> back(kChunks * kChunk);
    EXPECT_EQ(Take(w->ReadHidden(back.data(), kChunks, 0)).code, 0);
    EXPECT_EQ(back, expected);
}

TEST_F(HiddenStoreLibrary, FaultsLeaveTheStoreRight)
{
    struct Case {
        const char* selector;
        const char* kind;
        unsigned count;
    };
    const Case cases[] = {
        {"hid:write", "lose-status:40a3", 1},
        {"hid:write", "lose-status:40a3", 3},
        {"hid:write", "lose-status:40a7", 1},
        {"hid:write", "extra-report:40a7", 1},
        {"hid:write", "short-reply:40a1", 2},
        {"hid:write", "lose-status:40a1", 1},
        {"hid:write", "refuse:40a3", 1},
        {"hid:write", "drop", 1},
        {"hid:read", "drop", 1},
        {"hid:read", "late", 1},
        {"hid:read", "short", 1},
    };
    auto w = Prepared();
    unsigned char fill = 0x10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selector << " " << c.kind << " x" << c.count);
        const auto before = Store();
        emutest::Fault fault(disktest::kSerial, c.selector, c.kind, c.count);
        fault.Length(20);
        ASSERT_TRUE(rig_.Emulator().Arm(fault)) << rig_.Emulator().LastError();
        // Every case writes a new value, starting at 0x11. A write that silently did nothing
        // therefore cannot pass on the data of the case before.
        const std::vector<unsigned char> data(2 * kChunk, ++fill);
        // Chunks 31 and 32 lie on either side of the second sector boundary, so two sectors are
        // rewritten under the fault.
        EXPECT_EQ(Take(w->WriteHidden(data.data(), 2, 31)).code, 0);
        EXPECT_EQ(Store(), With(before, 31, 2, fill));
        ASSERT_TRUE(rig_.Emulator().Arm(fault));
        std::vector<unsigned char> back(kChunks * kChunk);
        EXPECT_EQ(Take(w->ReadHidden(back.data(), kChunks, 0)).code, 0);
        EXPECT_EQ(back, Store());
        // A fault on chunk writes is not used up by the read above and would otherwise strike in
        // the next case.
        rig_.Emulator().ClearFaults();
    }
}

TEST_F(HiddenStoreLibrary, AnAdapterThatStopsAnsweringIsReported)
{
    auto w = Prepared();
    // Armed once with count 0, the fault lasts through both the write and the read below.
    ASSERT_TRUE(rig_.Emulator().Arm({disktest::kSerial, "hid:read", "timeout", 0}));
    const std::vector<unsigned char> data(kChunk, 0x99);
    EXPECT_EQ(Take(w->WriteHidden(data.data(), 1, 20)).code, 15);
    std::vector<unsigned char> back(kChunk);
    EXPECT_EQ(Take(w->ReadHidden(back.data(), 1, 20)).code, 16);
}

TEST_F(HiddenStoreLibrary, TrafficOfAFullReadAndAOneChunkWrite)
{
    auto w = Prepared();
    // Drops the entries left by opening and preparing the wrapper, so that only the read is
    // counted.
    rig_.TakeLog();
    std::vector<unsigned char> back(kChunks * kChunk);
    ASSERT_EQ(Take(w->ReadHidden(back.data(), kChunks, 0)).code, 0);
    auto log = rig_.TakeLog();
    EXPECT_EQ(Count(log, "hid.write"), kChunks * 3u);
    EXPECT_EQ(Count(log, "hid.read"), kChunks * 7u);
    ASSERT_EQ(Take(w->WriteHidden(back.data(), 1, 20)).code, 0);
    log = rig_.TakeLog();
    // Changing one chunk erases its whole sector and writes all 16 chunks back. The 18 answers are
    // one for the erase, one for the address and 16 for the chunks, which leaves none for reading
    // the sector first: its contents come from the cache.
    EXPECT_EQ(Count(log, "hid.write"), 2u + 2 + 16 * 6);
    EXPECT_EQ(Count(log, "hid.read"), 18u);
}

}  // namespace
