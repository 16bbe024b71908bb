// A HID answer written straight into its reply frame: the bytes are those of the reply as
// a message, so that no host and no captured stream sees a change.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "emulator/HidAnswer.h"
#include "platform/emulated/WireFrames.h"

namespace emutest {
namespace {

using emulator::HidAnswer;
using emulator::HidOpened;
using nlohmann::json;

// A plain byte list would turn into a JSON array of numbers, which never compares equal to a
// binary value, so the expected messages have to be built through json::binary.
json Binary(std::vector<std::uint8_t> bytes)
{
    return json::binary(std::move(bytes));
}

using Bytes = std::vector<std::uint8_t>;

// An argument passed as {} is an empty optional and leaves its field unset, while Bytes{} is a set
// field of no bytes. The table relies on that difference: "an empty report" must still carry a
// report key.
HidAnswer Answer(int code, std::optional<Bytes> report = std::nullopt, std::optional<Bytes> string = std::nullopt,
                 std::optional<std::uint64_t> written = std::nullopt, std::optional<HidOpened> opened = std::nullopt)
{
    HidAnswer a;
    a.code = code;
    a.report = std::move(report);
    a.string = std::move(string);
    a.written = written;
    a.opened = std::move(opened);
    return a;
}

struct Case {
    const char* name;
    HidAnswer answer;
    std::optional<std::uint64_t> id;
    json expected;
};

TEST(HidAnswerTest, FrameHoldsTheReplysFieldsAsItsMessageEncodesThem)
{
    const Bytes report(65, 0x5A);
    // The handle 70000 is above 65535, so an encoder that kept 16 bits of it would fail the
    // comparison.
    const HidOpened opened{70000, 0x1234, 0x5104, "VDX5104A00000001", 65, 65, 9, 0xFF00, 1};
    const Case cases[] = {
        {"a failure alone", Answer(121), 3, {{"code", 121}, {"id", 3}}},
        {"no id", Answer(1167), std::nullopt, {{"code", 1167}}},
        {"a report read", Answer(0, report), 0x1'0000'0000ULL,
         {{"code", 0}, {"id", 0x1'0000'0000ULL}, {"report", Binary(report)}}},
        {"an empty report", Answer(0, Bytes{}), 9, {{"code", 0}, {"id", 9}, {"report", Binary({})}}},
        {"a report written", Answer(0, {}, {}, 65), 24, {{"code", 0}, {"id", 24}, {"written", 65}}},
        {"a write the firmware refused", Answer(31, {}, {}, 0), 25, {{"code", 31}, {"id", 25}, {"written", 0}}},
        {"a string", Answer(0, {}, Bytes{'V', 0, 'D', 0}), 2,
         {{"code", 0}, {"id", 2}, {"string", Binary({'V', 0, 'D', 0})}}},
        {"an interface opened", Answer(0, {}, {}, {}, opened), 1,
         {{"code", 0}, {"id", 1}, {"handle", 70000}, {"vid", 0x1234}, {"pid", 0x5104}, {"serial", "VDX5104A00000001"},
          {"in", 65}, {"out", 65}, {"feature", 9}, {"usagePage", 0xFF00}, {"usage", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer starts out dirty: had the encoder appended to the three 0xEE bytes instead of
        // replacing them, the comparison below would see them.
        platform::SecureBytes frame(3, 0xEE);  // what a frame before left
        ASSERT_TRUE(emulator::EncodeHidAnswer(c.answer, c.id, frame));
        EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.end()), platform::emulated::EncodeFrame(c.expected));
        // The body starts after the first four bytes of the frame. Parsing it back checks the
        // fields on their own, apart from the byte comparison with the general encoder.
        EXPECT_EQ(platform::emulated::ParseFrameBody(std::span(frame).subspan(4)), c.expected);
    }
}

}  // namespace
}  // namespace emutest
