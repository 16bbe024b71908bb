// A reply frame written straight into a connection's buffer, without a message tree: its
// length, then one CBOR map of the fields in the order given. A caller gives its fields in
// the order of their keys, as a message's map encodes them, so that the bytes are those the
// same reply as a message has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/SecureBytes.h"

namespace emulator {

class ReplyFrame {
public:
    explicit ReplyFrame(platform::SecureBytes& buffer) : buffer_(buffer) {}

    // Starts a reply of this many fields, dropping what the buffer held.
    void Begin(std::size_t fields);
    void Int(std::string_view key, std::int64_t value);
    void Uint(std::string_view key, std::uint64_t value);
    void Bytes(std::string_view key, std::span<const std::uint8_t> value);
    void Text(std::string_view key, std::string_view value);
    // Fills in the length: false when the frame is longer than a frame may be.
    bool Finish();

private:
    void Header(std::uint8_t major, std::uint64_t argument);
    void Key(std::string_view key);

    platform::SecureBytes& buffer_;
};

}  // namespace emulator
