// A SCSI answer written straight into its reply frame: the bytes are those of the reply as
// a message, so that no host and no captured stream sees a change.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/ScsiAnswer.h"
#include "platform/emulated/WireFrames.h"

namespace emutest {
namespace {

using emulator::ScsiAnswer;
using emulator::ScsiReply;
using nlohmann::json;
using platform::DataDirection;

// Checks that a SCSI answer encoded straight into a frame has the same bytes as the equivalent
// JSON message put through EncodeFrame. Each table row pairs an answer and an optional id with its
// message; the finished frame is then also read back with FrameLength and ParseFrameBody, so
// prefix and body are tested in both directions. A second test covers the size limit, where
// encoding must report failure.
ScsiReply Reply(int osError, std::uint8_t status, std::vector<std::uint8_t> sense, std::vector<std::uint8_t> dataIn,
                std::size_t transferred)
{
    ScsiReply r;
    r.osError = osError;
    r.status = status;
    r.sense = std::move(sense);
    r.dataIn = std::move(dataIn);
    r.transferred = transferred;
    return r;
}

// Gives the bytes the JSON binary type; a plain vector would turn into an array of numbers and
// encode differently.
json Binary(std::vector<std::uint8_t> bytes)
{
    return json::binary(std::move(bytes));
}

// In answer, the two numbers after the direction are the host's room for data in and the length of
// data out it sent. An id of nullopt means the message has no "id" field at all, not a zero.
struct Case {
    const char* name;
    ScsiAnswer answer;
    std::optional<std::uint64_t> id;
    json expected;
};

TEST(ScsiAnswerTest, FrameHoldsTheReplysFieldsAsItsMessageEncodesThem)
{
    const std::vector<std::uint8_t> sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> block(600, 0xA5);
    // A nonzero osError leaves only code and id. For data in, the count follows the bytes
    // delivered and not the reply's transferred, which is 0 in those rows: 600 bytes into room for
    // 300 give 300. For data out it is the smaller of taken and sent, so 1 << 20 against 65536
    // gives 65536.
    const Case cases[] = {
        {"a command that did not complete", {Reply(31, 0, {}, {}, 0), DataDirection::kIn, 512, 0}, 7,
         {{"code", 31}, {"id", 7}}},
        {"a drive gone, no id", {Reply(1167, 0, {}, {}, 0), DataDirection::kNone, 0, 0}, std::nullopt,
         {{"code", 1167}}},
        {"data in cut to the host's room", {Reply(0, 0, {}, block, 0), DataDirection::kIn, 300, 0}, 70000,
         {{"code", 0}, {"id", 70000}, {"status", 0}, {"sense", Binary({})},
          {"data", Binary(std::vector<std::uint8_t>(300, 0xA5))}, {"transferred", 300}}},
        {"data in shorter than the room", {Reply(0, 0, {}, {1, 2, 3}, 0), DataDirection::kIn, 512, 0}, 1,
         {{"code", 0}, {"id", 1}, {"status", 0}, {"sense", Binary({})}, {"data", Binary({1, 2, 3})},
          {"transferred", 3}}},
        {"check condition with sense", {Reply(0, 2, sense, {}, 0), DataDirection::kNone, 0, 0}, 0x1'0000'0000ULL,
         {{"code", 0}, {"id", 0x1'0000'0000ULL}, {"status", 2}, {"sense", Binary(sense)}, {"transferred", 0}}},
        {"data out taken, never more than sent", {Reply(0, 0, {}, {}, 1 << 20), DataDirection::kOut, 0, 65536}, 24,
         {{"code", 0}, {"id", 24}, {"status", 0}, {"sense", Binary({})}, {"transferred", 65536}}},
        {"data out partly taken", {Reply(0, 0, {}, {}, 512), DataDirection::kOut, 0, 65536}, std::nullopt,
         {{"code", 0}, {"status", 0}, {"sense", Binary({})}, {"transferred", 512}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The encoder has to replace these three bytes; if it appended, they would stay in front
        // and shift the whole frame.
        platform::SecureBytes frame(3, 0xEE);  // what a frame before left
        ASSERT_TRUE(emulator::EncodeScsiAnswer(c.answer, c.id, frame));
        const std::vector<std::uint8_t> expected = platform::emulated::EncodeFrame(c.expected);
        EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.end()), expected);
        // The length prefix takes four bytes, so a shorter frame must stop here before FrameLength
        // and subspan(4) read it.
        ASSERT_GE(frame.size(), 4u);
        EXPECT_EQ(platform::emulated::FrameLength(frame.data()), frame.size() - 4);
        EXPECT_EQ(platform::emulated::ParseFrameBody(std::span(frame).subspan(4)), c.expected);
    }
}

TEST(ScsiAnswerTest, FrameLongerThanAFrameMayBeIsRefused)
{
    // The data alone is kMaxFrame bytes and the room is just as large, so nothing is cut and the
    // other fields push the frame over the limit.
    ScsiAnswer answer{Reply(0, 0, {}, std::vector<std::uint8_t>(platform::emulated::kMaxFrame, 0), 0),
                      DataDirection::kIn, platform::emulated::kMaxFrame, 0};
    platform::SecureBytes frame;
    EXPECT_FALSE(emulator::EncodeScsiAnswer(answer, 1, frame));
}

}  // namespace
}  // namespace emutest
