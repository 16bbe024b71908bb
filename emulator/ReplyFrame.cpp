/*
 * Builds a length-prefixed CBOR map directly in the caller's buffer. Begin reserves the prefix and
 * writes the map head, each field call appends a key and its value, and Finish fills in the
 * prefix. The count given to Begin must match the field calls that follow, because the head is
 * written before them.
 */
#include "emulator/ReplyFrame.h"

#include "platform/emulated/CborCursor.h"
#include "platform/emulated/CborHead.h"
#include "platform/emulated/WireFrames.h"

namespace emulator {
namespace {

using namespace platform::emulated;

constexpr std::size_t kLengthBytes = 4;

}  // namespace

void ReplyFrame::Header(std::uint8_t major, std::uint64_t argument)
{
    AppendCborHead(buffer_, major, argument);
}

void ReplyFrame::Key(std::string_view key)
{
    AppendCborText(buffer_, key);
}

void ReplyFrame::Begin(std::size_t fields)
{
    buffer_.assign(kLengthBytes, 0);
    Header(kCborMap, fields);
}

void ReplyFrame::Int(std::string_view key, std::int64_t value)
{
    Key(key);
    if (value >= 0) {
        Header(kCborUnsigned, static_cast<std::uint64_t>(value));
    } else {
        // CBOR stores a negative n as -1 - n, so -5 is sent as 4. Adding 1 before negating keeps
        // the lowest int64 from overflowing.
        Header(kCborNegative, static_cast<std::uint64_t>(-(value + 1)));
    }
}

void ReplyFrame::Uint(std::string_view key, std::uint64_t value)
{
    Key(key);
    Header(kCborUnsigned, value);
}

void ReplyFrame::Bytes(std::string_view key, std::span<const std::uint8_t> value)
{
    Key(key);
    AppendCborBytes(buffer_, value);
}

void ReplyFrame::Text(std::string_view key, std::string_view value)
{
    Key(key);
    AppendCborText(buffer_, value);
}

bool ReplyFrame::Finish()
{
    const std::size_t length = buffer_.size() - kLengthBytes;
    if (length > kMaxFrame) return false;
    // Little-endian, not counting the prefix itself: a map of 300 bytes gives 2C 01 00 00.
    for (std::size_t i = 0; i < kLengthBytes; ++i) buffer_[i] = static_cast<std::uint8_t>(length >> (8 * i));
    return true;
}

}  // namespace emulator
