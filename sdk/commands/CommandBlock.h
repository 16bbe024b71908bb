// A 12-byte vendor command block and the 512-byte staging block of the command classes,
// built field by field and wiped when they go, so that no password or key bytes outlive
// the command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/SecureBytes.h"

namespace sdkcmd {

// N bytes, zero when made and wiped when gone.
template <std::size_t N>
class WipedBlock {
public:
    static constexpr std::size_t kSize = N;

    WipedBlock() = default;
    WipedBlock(std::initializer_list<std::uint8_t> head)
    {
        std::size_t i = 0;
        for (const std::uint8_t b : head) bytes_[i++] = b;
    }
    ~WipedBlock() { platform::SecureWipe(bytes_.data(), N); }
    WipedBlock(const WipedBlock&) = default;
    WipedBlock& operator=(const WipedBlock&) = default;

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

    void PutLE16(std::size_t at, std::uint16_t v) { PutLE(at, v, 2); }
    void PutLE32(std::size_t at, std::uint32_t v) { PutLE(at, v, 4); }
    void PutBE16(std::size_t at, std::uint16_t v) { PutBE(at, v, 2); }
    void PutBE32(std::size_t at, std::uint32_t v) { PutBE(at, v, 4); }
    std::uint16_t GetLE16(std::size_t at) const { return static_cast<std::uint16_t>(GetLE(at, 2)); }
    std::uint32_t GetLE32(std::size_t at) const { return GetLE(at, 4); }
    // n bytes from src at `at`; nothing when src is null.
    void Copy(std::size_t at, const void* src, std::size_t n)
    {
        if (src != nullptr && n != 0) std::memcpy(bytes_.data() + at, src, n);
    }

private:
    void PutLE(std::size_t at, std::uint32_t v, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void PutBE(std::size_t at, std::uint32_t v, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) bytes_[at + n - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::uint32_t GetLE(std::size_t at, std::size_t n) const
    {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v |= std::uint32_t{bytes_[at + i]} << (8 * i);
        return v;
    }

    std::array<std::uint8_t, N> bytes_{};
};

using CommandBlock = WipedBlock<12>;
using StagingBlock = WipedBlock<512>;

// The fill or finish step of a staged exchange that has none.
inline constexpr auto kNoStaging = [](StagingBlock&) {};

// Accepted-kinds masks: bit 0 letter, 1 handle, 2 HID path, 3 index.
inline constexpr std::uint8_t kAnyTarget = 0xF;
inline constexpr std::uint8_t kScsiTargets = 0xB;
inline constexpr std::uint8_t kHidOnly = 0x4;

// Bytes a transfer of `count` units of `unit` bytes moves, or nothing past 32 bits.
inline bool TransferLength(std::uint64_t count, std::uint64_t unit, std::uint32_t& length)
{
    const std::uint64_t bytes = count * unit;
    if (bytes > 0xFFFFFFFFull) return false;
    length = static_cast<std::uint32_t>(bytes);
    return true;
}

}  // namespace sdkcmd
