// Replaying plans: the bytes each sink call gets, and where a failing call stops the format
// and what the format then returns (the sink's code, or the secure writers' fixed codes).
#include "sdk/formatter/PlanWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "sdk/formatter/ExFatPlanner.h"
#include "sdk/formatter/FatPlanner.h"
#include "tests/formatter/PlanTestSupport.h"

namespace {

using namespace formatter;
using namespace formattertest;

// Records every call; the call numbered failAt (from 0) answers code.
class RecordingSink final : public SectorSink {
public:
    // data is a copy, so it can be examined after the call's pointer is gone; it stays empty for a
    // clear.
    struct Call {
        StepKind kind;
        std::uint32_t first;
        std::uint32_t count;
        std::vector<std::uint8_t> data;
    };

    // Without failAt all calls succeed. The default code 31 differs from the 1, 2 and 3 of the
    // secure path, so a result shows whether the sink's code was passed on or replaced.
    RecordingSink(std::optional<std::size_t> failAt = std::nullopt, int code = 31) : failAt_(failAt), code_(code) {}

    int WriteSectors(std::uint32_t first, std::uint32_t count, const std::uint8_t* data) override
    {
        // Reads count whole sectors from data, so the writer has to supply the zeros after a head
        // and not just the head.
        calls.push_back({StepKind::Write, first, count, {data, data + std::size_t{count} * kSectorBytes}});
        return Answer();
    }
    int ClearSectors(std::uint32_t first, std::uint32_t count) override
    {
        calls.push_back({StepKind::Clear, first, count, {}});
        return Answer();
    }

    std::vector<Call> calls;

private:
    // Relies on the call being recorded first, which makes size() - 1 the number of the current
    // call: with failAt 0, the first call sees size 1 and fails.
    int Answer() const { return failAt_ && calls.size() - 1 == *failAt_ ? code_ : 0; }

    std::optional<std::size_t> failAt_;
    int code_;
};

// The three-sector head comes before the three-byte one on purpose: a buffer reused without
// clearing would leave 0xAB in the later write.
TEST(PlanWriter, HandsEachStepItsHeadFollowedByZeros)
{
    SectorPlan plan;
    plan.Write(100, 3, std::vector<std::uint8_t>(3 * 512, 0xAB));
    plan.Clear(7, 64);
    plan.Write(200, 2, {1, 2, 3});
    plan.Zero(300, 4);
    RecordingSink sink;
    ASSERT_EQ(WritePlan(plan, sink), 0);
    ASSERT_EQ(sink.calls.size(), 4u);
    EXPECT_EQ(sink.calls[0].data, std::vector<std::uint8_t>(3 * 512, 0xAB));
    EXPECT_EQ(sink.calls[1].kind, StepKind::Clear);
    EXPECT_EQ(sink.calls[1].first, 7u);
    EXPECT_EQ(sink.calls[1].count, 64u);
    std::vector<std::uint8_t> second(2 * 512, 0);
    second[0] = 1, second[1] = 2, second[2] = 3;
    EXPECT_EQ(sink.calls[2].data, second) << "no bytes of the earlier, longer head";
    EXPECT_EQ(sink.calls[3].data, std::vector<std::uint8_t>(4 * 512, 0));
    for (std::size_t i = 0; i < sink.calls.size(); ++i) {
        EXPECT_EQ(sink.calls[i].first, plan.Steps()[i].first);
        EXPECT_EQ(sink.calls[i].count, plan.Steps()[i].count);
    }
}

SectorPlan ExFat()
{
    return PlanExFat(Inputs(16777216, 2048)).plan;
}

// total also decides which FAT type the plan has: the cases use 1000000 for FAT16 and 16777216 for
// FAT32.
SectorPlan Fat(std::uint32_t total, FormatPath path)
{
    FormatInputs in = Inputs(total, 2048, "RozazuRAZ");
    in.eraseUnitByte = 0x44;
    in.path = path;
    in.domainUnit = 2048;
    return PlanFat(in).plan;
}

// Fails one chosen step of a real plan, then checks both the result and that the failing call was
// the last one made.
TEST(PlanWriter, StopsAtTheFirstFailureWithItsResult)
{
    struct Case {
        const char* name;
        SectorPlan plan;
        std::ptrdiff_t failAt;  // negative: from the end
        int result;
    };
    // exFAT and plain plans hand back the sink's 31. In the secure plan the result depends on the
    // step: 2 for either FAT copy, 3 for the root directory and 1 for the clear, the MBR and the
    // reserved region. The failAt numbers follow the planners' step order, so reordering a plan
    // means changing them.
    const Case cases[] = {
        {"exFAT, first write", ExFat(), 0, 31},
        {"exFAT, midway (the bitmap)", ExFat(), 100, 31},
        {"exFAT, the main boot region", ExFat(), -1, 31},
        {"plain FAT16, the second FAT copy", Fat(1000000, FormatPath::Plain), 4, 31},
        {"plain FAT16, the MBR", Fat(1000000, FormatPath::Plain), -1, 31},
        {"FAT16 with clears, the first clear", Fat(1000000, FormatPath::PlainDeviceClears), 0, 31},
        {"secure FAT32, the clear", Fat(16777216, FormatPath::Secure), 0, 1},
        {"secure FAT32, the first FAT copy", Fat(16777216, FormatPath::Secure), 1, 2},
        {"secure FAT32, the second FAT copy", Fat(16777216, FormatPath::Secure), 2, 2},
        {"secure FAT32, the root directory", Fat(16777216, FormatPath::Secure), 3, 3},
        {"secure FAT32, the MBR", Fat(16777216, FormatPath::Secure), 4, 1},
        {"secure FAT32, the reserved region", Fat(16777216, FormatPath::Secure), -1, 1},
    };
    for (const Case& c : cases) {
        const auto steps = static_cast<std::ptrdiff_t>(c.plan.Steps().size());
        // More than five steps keep step 4 and the last step apart, so the rows for them test
        // different writes.
        ASSERT_GT(steps, 5) << c.name;
        // Signed until here, so that -1 can count back: in a plan of 7 steps it becomes step 6.
        const auto failAt = static_cast<std::size_t>(c.failAt < 0 ? steps + c.failAt : c.failAt);
        RecordingSink sink(failAt);
        EXPECT_EQ(WritePlan(c.plan, sink), c.result) << c.name;
        EXPECT_EQ(sink.calls.size(), failAt + 1) << c.name << ": nothing after the failure";
    }
}

}  // namespace
