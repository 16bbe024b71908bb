// A request frame of the emulator protocol written in place, for the calls that carry
// commands and data: its length, then one CBOR map whose first field is the id (set by the
// connection), then texts, unsigned numbers, byte strings and arrays of byte strings in the
// order given. A last byte string may stay in the caller's memory and go out after the
// frame's own bytes, so that a block of data is never copied. The buffer keeps its room
// from request to request; Wipe zeros what a request wrote into it (command blocks carry
// passwords).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include "platform/SecureBytes.h"

namespace platform::emulated {

class RequestFrame {
public:
    RequestFrame() = default;
    RequestFrame(const RequestFrame&) = delete;
    RequestFrame& operator=(const RequestFrame&) = delete;
    ~RequestFrame() { Wipe(); }

    // Starts a request of `fields` fields besides the id.
    void Begin(std::size_t fields);
    void Text(std::string_view key, std::string_view value);
    void Uint(std::string_view key, std::uint64_t value);
    void Bytes(std::string_view key, std::span<const std::uint8_t> value);
    // An array of byte strings.
    void ByteStrings(std::string_view key, std::span<const std::span<const std::uint8_t>> values);
    // The last field; its bytes are not copied and must outlive the send.
    void Tail(std::string_view key, std::span<const std::uint8_t> value);

    // Fills in the id and the length: false when the frame is longer than a frame may be.
    bool Finish(std::uint64_t id);
    // What goes out, in order.
    std::span<const std::uint8_t> Head() const { return {buffer_.data(), buffer_.size()}; }
    std::span<const std::uint8_t> TailBytes() const { return tail_; }
    void Wipe();

private:
    void Header(std::uint8_t major, std::uint64_t argument);
    void Key(std::string_view key);

    platform::SecureBytes buffer_;  // growing, it wipes what it leaves
    std::span<const std::uint8_t> tail_;
};

}  // namespace platform::emulated
