/*
 * Builds a request in one buffer, leaving gaps for the length and the id that are known only at
 * the end. Begin lays out the gaps and opens the map, the field methods append to it, and Finish
 * fills the gaps. The number of fields appended has to match the count given to Begin, since the
 * map's head is already written.
 */
#include "platform/emulated/RequestFrame.h"

#include <cassert>

#include "platform/emulated/CborCursor.h"
#include "platform/emulated/CborHead.h"
#include "platform/emulated/WireFrames.h"

namespace platform::emulated {
namespace {

constexpr std::size_t kLengthBytes = 4;
// This position holds while the map's head is one byte, which in CBOR means at most 22 fields
// besides the id.
constexpr std::size_t kIdAt = kLengthBytes + 1 + 3 + 1;  // after the map, the key "id" and 0x1B

}  // namespace

void RequestFrame::Header(std::uint8_t major, std::uint64_t argument)
{
    AppendCborHead(buffer_, major, argument);
}

void RequestFrame::Key(std::string_view key)
{
    // The tail goes out after the whole buffer, so a field appended behind it would land inside
    // its byte string.
    assert(tail_.empty());
    AppendCborText(buffer_, key);
}

void RequestFrame::Begin(std::size_t fields)
{
    Wipe();
    buffer_.assign(kLengthBytes, 0);
    tail_ = {};
    Header(kCborMap, fields + 1);
    Key("id");
    // The fixed width lets any id be written later without moving the fields after it.
    buffer_.push_back(0x1B);  // eight bytes, filled in by Finish
    buffer_.resize(kIdAt + 8, 0);
}

void RequestFrame::Text(std::string_view key, std::string_view value)
{
    Key(key);
    AppendCborText(buffer_, value);
}

void RequestFrame::Uint(std::string_view key, std::uint64_t value)
{
    Key(key);
    Header(kCborUnsigned, value);
}

void RequestFrame::Bytes(std::string_view key, std::span<const std::uint8_t> value)
{
    Key(key);
    AppendCborBytes(buffer_, value);
}

void RequestFrame::ByteStrings(std::string_view key, std::span<const std::span<const std::uint8_t>> values)
{
    Key(key);
    Header(kCborArray, values.size());
    for (const auto value : values) AppendCborBytes(buffer_, value);
}

void RequestFrame::Tail(std::string_view key, std::span<const std::uint8_t> value)
{
    Key(key);
    // Only the head enters the buffer; it already announces the bytes that follow from the
    // caller's memory.
    Header(kCborByteString, value.size());
    tail_ = value;
}

bool RequestFrame::Finish(std::uint64_t id)
{
    // The length counts the tail but not its own four bytes.
    const std::size_t length = buffer_.size() - kLengthBytes + tail_.size();
    if (length > kMaxFrame) return false;
    // The id is big-endian, as CBOR asks, and the length little-endian: 258 ends in 1, 2 as an id
    // and starts with 2, 1 as a length.
    for (int i = 0; i < 8; ++i) buffer_[kIdAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id >> (56 - 8 * i));
    for (std::size_t i = 0; i < kLengthBytes; ++i) buffer_[i] = static_cast<std::uint8_t>(length >> (8 * i));
    return true;
}

void RequestFrame::Wipe()
{
    // The size stays as it is; Begin cuts the buffer back to the length bytes.
    platform::SecureWipe(buffer_.data(), buffer_.size());
    tail_ = {};
}

}  // namespace platform::emulated
