// The hidden store through the wrapper's slots: whole-sector rewrites from the cache,
// ranges, the adapter's moving addresses under lost, extra and short reports, and the
// exact traffic of a full read and a one-chunk write.
#include <gtest/gtest.h>

#include <functional>

#include "tests/disk/WrapperRig.h"

namespace {

using disktest::Outcome;
using disktest::Take;
using disktest::WrapperRig;
using emulator::disk::AdapterFault;
using emulator::disk::kChunkSize;
using emulator::disk::kStoreSize;
using Store = std::array<std::uint8_t, kStoreSize>;

// Command codes by which a fault picks the exchange it strikes; other commands pass untouched.
constexpr std::uint16_t kWriteChunk = 0x40A3, kReadChunk = 0x40A1, kErase = 0x40A7;

// A store whose every chunk differs from every other and from erased space.
emulator::disk::AdapterState Patterned()
{
    emulator::disk::AdapterState s = disktest::FactoryState();
    // The highest value is 47 * 5 + 6 = 241, which is why no byte can be mistaken for erased 0xFF.
    for (std::size_t i = 0; i < kStoreSize; ++i) s.store[i] = static_cast<std::uint8_t>(i / kChunkSize * 5 + i % 7);
    return s;
}

std::vector<unsigned char> Chunks(unsigned count, unsigned char fill)
{
    return std::vector<unsigned char>(count * kChunkSize, fill);
}

// The store after chunks [first, first + count) got the fill.
Store With(Store store, unsigned first, unsigned count, unsigned char fill)
{
    std::fill_n(store.begin() + first * kChunkSize, count * kChunkSize, fill);
    return store;
}

TEST(HiddenStore, WriteRewritesTouchedSectorsAndLeavesNeighboursAlone)
{
    struct Case {
        unsigned first, count;
    };
    // In turn: a chunk inside a sector, a pair across the boundary at 16, the whole store, the
    // very last chunk, and a pair across the boundary at 32.
    for (const Case c : {Case{20, 1}, Case{15, 2}, Case{0, 48}, Case{47, 1}, Case{31, 2}}) {
        SCOPED_TRACE(testing::Message() << c.first << "+" << c.count);
        WrapperRig rig(Patterned());
        // A copy and not a reference, since the write below changes the model's own state.
        const Store before = rig.adapter.model.State().store;
        const auto data = Chunks(c.count, 0xA5);
        EXPECT_EQ(Take(rig.wrapper->WriteHidden(data.data(), c.count, c.first)).code, 0);
        EXPECT_EQ(rig.adapter.model.State().store, With(before, c.first, c.count, 0xA5));
        std::vector<unsigned char> back(48 * kChunkSize);
        EXPECT_EQ(Take(rig.wrapper->ReadHidden(back.data(), 48, 0)).code, 0);
        // Compared with the model and not with the expected value again, so that the wrapper's
        // view and the device are shown to agree.
        EXPECT_TRUE(std::equal(back.begin(), back.end(), rig.adapter.model.State().store.begin()));
    }
}

TEST(HiddenStore, RangesAreCheckedBeforeAnythingIsSent)
{
    struct Case {
        const char* name;
        std::function<IDWStatusPtr(disk::DeviceWrapperOvHdd&, unsigned char*)> call;
        Outcome outcome;
    };
    // The last valid end is chunk 48. An empty read at 48 is fine, but at 49 it is refused
    // although it would touch nothing. The wrapping case has a count of 0xFFFFFFF0 from chunk 20,
    // whose 32-bit sum is 4, so a check on the plain sum would let it through. Erase counts
    // sectors, of which there are three: two from sector 2 would need a fourth.
    const Case cases[] = {
        {"write 47+1", [](auto& w, auto* d) { return w.WriteHidden(d, 1, 47); }, {0, ""}},
        {"write 47+2",
         [](auto& w, auto* d) { return w.WriteHidden(d, 2, 47); },
         {15, "DWOvHdd: WriteHidden: Out of range"}},
        {"write wrapping",
         [](auto& w, auto* d) { return w.WriteHidden(d, 0xFFFFFFF0u, 20); },
         {15, "DWOvHdd: WriteHidden: Out of range"}},
        {"read 48+0", [](auto& w, auto* d) { return w.ReadHidden(d, 0, 48); }, {0, ""}},
        {"read 49+0",
         [](auto& w, auto* d) { return w.ReadHidden(d, 0, 49); },
         {16, "DWOvHdd: ReadHidden: Out of range"}},
        {"erase 2 at 2",
         [](auto& w, auto*) { return w.FlipEraseHidden(2, 2); },
         {15, "DWOvHdd: EraseHidden: Out of range"}},
        {"flip write 48+1",
         [](auto& w, auto* d) { return w.FlipWriteHidden(d, 1, 48); },
         {15, "DWOvHdd: WriteHidden: Out of range"}},
    };
    for (const Case& c : cases) {
        WrapperRig rig;
        // Two chunks are enough for the calls that are accepted. The wrapping count would run far
        // past this buffer if it were not refused first.
        auto data = Chunks(2, 0x11);
        EXPECT_EQ(Take(c.call(*rig.wrapper, data.data())), c.outcome) << c.name;
    }
}

TEST(HiddenStore, NoActiveDriveFailsWithoutTraffic)
{
    disktest::FakeContext ctx;
    disktest::FakeAdapter& adapter = ctx.devices->AddAdapter("SER1", 'G', 'H');
    // Built directly and never initialised, so no drive is active although an adapter is present.
    // The untouched report counter of that adapter then shows that the calls stopped before any
    // traffic.
    disk::DeviceWrapperOvHdd wrapper(ctx.context);
    auto data = Chunks(1, 0);
    EXPECT_EQ(Take(wrapper.WriteHidden(data.data(), 1, 0)), (Outcome{15, "DWOvHdd: WriteHidden: No active device"}));
    EXPECT_EQ(Take(wrapper.ReadHidden(data.data(), 1, 0)), (Outcome{16, "DWOvHdd: ReadHidden: No active device"}));
    EXPECT_EQ(Take(wrapper.CleanHiddenPassword(0, 0, false)),
              (Outcome{15, "DWOvHdd: CleanHiddenPassword: No active device"}));
    EXPECT_EQ(Take(wrapper.FlipEraseHidden(1, 0)), (Outcome{15, "DWOvHdd: FlipEraseHidden: No active device"}));
    EXPECT_EQ(Take(wrapper.FlipWriteHidden(data.data(), 1, 0)),
              (Outcome{15, "DWOvHdd: FlipWriteHidden: No active device"}));
    EXPECT_EQ(adapter.written, 0u);
}

TEST(HiddenStore, ReportCountsOfAFullReadAndAOneChunkWrite)
{
    WrapperRig rig;
    std::vector<unsigned char> buffer(48 * kChunkSize);
    // The counters have been running since the rig was set up, so only differences are compared.
    unsigned written = rig.adapter.written, read = rig.adapter.read;
    ASSERT_EQ(Take(rig.wrapper->ReadHidden(buffer.data(), 48, 0)).code, 0);
    // Each chunk: its read address (command and data report, a status) and the chunk
    // (a command, five data reports and a status).
    EXPECT_EQ(rig.adapter.written - written, 48u * 3);
    EXPECT_EQ(rig.adapter.read - read, 48u * 7);
    written = rig.adapter.written, read = rig.adapter.read;
    ASSERT_EQ(Take(rig.wrapper->WriteHidden(buffer.data(), 1, 20)).code, 0);
    // An erase and a write address (two reports each), 16 chunks of six; one status each.
    EXPECT_EQ(rig.adapter.written - written, 2u + 2 + 16 * 6);
    EXPECT_EQ(rig.adapter.read - read, 18u);
}

TEST(HiddenStore, FlipSlotsEraseAndWriteApart)
{
    WrapperRig rig(Patterned());
    const Store before = rig.adapter.model.State().store;
    // Count first, then the starting sector: one sector from number 2, which is chunks 32 to 47.
    // The write slots have the same order but count in chunks.
    EXPECT_EQ(Take(rig.wrapper->FlipEraseHidden(1, 2)).code, 0);
    EXPECT_EQ(rig.adapter.model.State().store, With(before, 32, 16, 0xFF));
    // After a clean the cache is trusted: one chunk costs its address and itself.
    EXPECT_EQ(Take(rig.wrapper->CleanHiddenPassword(0, 0, false)).code, 0);
    // Read after the clean, so that neither the clean nor the erase before it adds to the count. A
    // reload of the cache or an erase inside the flip write would push it above eight reports.
    const unsigned written = rig.adapter.written;
    const auto data = Chunks(1, 0x3C);
    EXPECT_EQ(Take(rig.wrapper->FlipWriteHidden(data.data(), 1, 0)).code, 0);
    EXPECT_EQ(rig.adapter.written - written, 2u + 6);
    Store erased;
    erased.fill(0xFF);
    EXPECT_EQ(rig.adapter.model.State().store, With(erased, 0, 1, 0x3C));
}

// A flip write puts the given chunks into space the caller erased, and nothing else: a
// chunk that fails is reported, and the chunks after it stay erased for a later call.
TEST(HiddenStore, FlipWritesOnlyTheGivenChunks)
{
    struct Case {
        const char* name;
        std::optional<AdapterFault> thirdChunk;  // what the adapter does to the third chunk write
        // Whether the chunk reached the store is separate from whether the call succeeds: with a
        // lost answer the adapter has written the data, but the wrapper cannot know that.
        bool thirdWritten;
    };
    const Case cases[] = {
        {"every chunk taken", std::nullopt, true},
        {"the third chunk refused", AdapterFault::kRefuse, false},
        {"the third chunk's answer lost", AdapterFault::kLoseStatus, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WrapperRig rig(Patterned());
        const Store before = rig.adapter.model.State().store;
        ASSERT_EQ(Take(rig.wrapper->FlipEraseHidden(1, 0)).code, 0);
        // One fault, after two chunk writes have been let through, so it strikes the third.
        if (c.thirdChunk) rig.adapter.model.ArmFault(*c.thirdChunk, kWriteChunk, 1, 2);
        rig.adapter.log.clear();
        const auto first = Chunks(4, 0xA1), second = Chunks(4, 0xB2);
        const Outcome written = Take(rig.wrapper->FlipWriteHidden(first.data(), 4, 0));
        std::vector<std::string> log;
        // Keeps only the first word of each entry, the operation, as its arguments do not matter
        // here.
        for (const std::string& entry : rig.adapter.log) log.push_back(entry.substr(0, entry.find(' ')));
        Store want = With(before, 0, 16, 0xFF);
        if (c.thirdChunk) {
            EXPECT_EQ(written, (Outcome{15, "DWOvHdd: WriteChunk: WriteChunk failed"}));
            // Three chunk writes and no more: the failed one is not tried again and the fourth is
            // not sent. WriteHidden behaves otherwise and recovers from the same faults by
            // retrying.
            EXPECT_EQ(log, (std::vector<std::string>{"set-write-address", "write-chunk", "write-chunk", "write-chunk"}));
            want = With(want, 0, c.thirdWritten ? 3 : 2, 0xA1);
        } else {
            EXPECT_EQ(written, (Outcome{0, ""}));
            EXPECT_EQ(log, (std::vector<std::string>{"set-write-address", "write-chunk", "write-chunk", "write-chunk",
                                                     "write-chunk"}));
            want = With(want, 0, 4, 0xA1);
        }
        EXPECT_EQ(rig.adapter.model.State().store, want);
        // Starts at chunk 4 whatever became of the first call, so it must set its own write
        // address and not go on from where the adapter stopped. A gap left by the failed call
        // stays 0xFF.
        EXPECT_EQ(Take(rig.wrapper->FlipWriteHidden(second.data(), 4, 4)), (Outcome{0, ""}));
        EXPECT_EQ(rig.adapter.model.State().store, With(want, 4, 4, 0xB2));
    }
}

TEST(HiddenStore, LostExtraAndShortReportsLeaveTheStoreRight)
{
    struct Case {
        const char* name;
        // A function, because the faults sit in different places: some are armed in the adapter
        // model per command, others are counters on the reports passing through the fake adapter.
        std::function<void(disktest::FakeAdapter&)> arm;
    };
    const Case cases[] = {
        {"lost status of a chunk write", [](auto& a) { a.model.ArmFault(AdapterFault::kLoseStatus, kWriteChunk); }},
        {"lost statuses of three chunk writes",
         [](auto& a) {
             // Each call arms one more loss, so several tries in a row fail before one can
             // succeed.
             for (int i = 0; i < 3; ++i) a.model.ArmFault(AdapterFault::kLoseStatus, kWriteChunk);
         }},
        {"lost status of an erase", [](auto& a) { a.model.ArmFault(AdapterFault::kLoseStatus, kErase); }},
        {"extra status after an erase", [](auto& a) { a.model.ArmFault(AdapterFault::kExtraReport, kErase); }},
        {"short chunk reply", [](auto& a) { a.model.ArmFault(AdapterFault::kShortReply, kReadChunk); }},
        {"lost status of a chunk read", [](auto& a) { a.model.ArmFault(AdapterFault::kLoseStatus, kReadChunk); }},
        {"a report lost on the way", [](auto& a) { a.dropReads = 1; }},
        {"a late report", [](auto& a) { a.lateReads = 1; }},
        {"a truncated report", [](auto& a) { a.truncateReads = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WrapperRig rig(Patterned());
        std::vector<unsigned char> buffer(48 * kChunkSize);
        // Loading the cache before arming makes the fault hit the write itself and not the reads
        // that would fill the cache.
        ASSERT_EQ(Take(rig.wrapper->ReadHidden(buffer.data(), 48, 0)).code, 0);  // the cache is loaded
        const Store before = rig.adapter.model.State().store;
        c.arm(rig.adapter);
        const auto data = Chunks(2, 0xC3);
        // Done after a retry: an ok status, without a line of the tries that failed.
        EXPECT_EQ(Take(rig.wrapper->WriteHidden(data.data(), 2, 15)), (Outcome{0, ""}));
        EXPECT_EQ(rig.adapter.model.State().store, With(before, 15, 2, 0xC3));
        // Armed again so that the read meets the fault too. What is left over needs no clearing,
        // since every case has its own rig.
        c.arm(rig.adapter);
        ASSERT_EQ(Take(rig.wrapper->ReadHidden(buffer.data(), 48, 0)), (Outcome{0, ""}));
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), rig.adapter.model.State().store.begin()));
    }
}

TEST(HiddenStore, AnAdapterThatStopsAnsweringIsAFailureNotSilence)
{
    WrapperRig rig(Patterned());
    std::vector<unsigned char> buffer(48 * kChunkSize);
    ASSERT_EQ(Take(rig.wrapper->ReadHidden(buffer.data(), 48, 0)).code, 0);
    // Far more losses than the retries use up, so every try fails and the write has to give up.
    for (int i = 0; i < 100; ++i) rig.adapter.model.ArmFault(AdapterFault::kLoseStatus, kWriteChunk);
    const auto data = Chunks(1, 0x77);
    const Outcome write = Take(rig.wrapper->WriteHidden(data.data(), 1, 3));
    EXPECT_EQ(write.code, 15);
    // Only the first line is compared, as further lines may follow it in the message.
    EXPECT_EQ(write.message.substr(0, write.message.find('\n')), "DWOvHdd: WriteChunk: WriteChunk failed");
    rig.adapter.lateReads = 1000;
    // The cache was loaded at the start, yet this read has to load it again: the failed write left
    // the store unknown, so the cached copy no longer counts. The message puts the outer failure
    // first and its cause on the next line.
    EXPECT_EQ(Take(rig.wrapper->ReadHidden(buffer.data(), 1, 0)),
              (Outcome{16,
                       "DWOvHdd: ReadHidden: Failed to initialize cache\n"
                       "DWOvHdd: InitializeHiddenCache: SetReadAddress failed"}));
}

}  // namespace
