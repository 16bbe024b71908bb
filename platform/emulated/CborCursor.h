// A walk over the CBOR items of a frame (RFC 8949, definite lengths): each item's head,
// then the bytes a string holds. Shared by the readers of messages and of reply fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::emulated {

// The major types of an item's head.
inline constexpr std::uint8_t kCborUnsigned = 0, kCborNegative = 1, kCborByteString = 2, kCborTextString = 3,
                              kCborArray = 4, kCborMap = 5, kCborSimple = 7;
// How deep the readers follow arrays and maps.
inline constexpr int kCborMaxDepth = 64;

class CborCursor {
public:
    explicit CborCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool AtEnd() const { return at_ == bytes_.size(); }
    std::size_t Left() const { return bytes_.size() - at_; }
    std::span<const std::uint8_t> Rest() const { return bytes_.subspan(at_); }
    // The next item's major type, its additional information and the number that follows:
    // for major type 7 only false, true, null (argument 0) and the three float widths (the
    // bits). False for indefinite lengths, reserved forms and bytes cut short. Inline: the
    // readers take a request's or a reply's every item through it.
    bool Head(std::uint8_t& major, std::uint8_t& info, std::uint64_t& argument)
    {
        if (Left() == 0) return false;
        const std::uint8_t first = bytes_[at_++];
        major = first >> 5;
        info = first & 0x1F;
        argument = 0;
        if (major == 7 && info >= 20 && info <= 22) return true;
        if (info < 24) {
            argument = info;
            return major != 7;
        }
        const std::size_t width = info == 24 ? 1 : info == 25 ? 2 : info == 26 ? 4 : info == 27 ? 8 : 0;
        if (width == 0 || (major == 7 && width == 1) || Left() < width) return false;
        for (std::size_t i = 0; i < width; ++i) argument = argument << 8 | bytes_[at_++];
        return true;
    }
    // The next n bytes; false when fewer are left.
    bool Take(std::uint64_t n, std::span<const std::uint8_t>& out)
    {
        if (n > Left()) return false;
        out = bytes_.subspan(at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace platform::emulated
