// The fuzzer's bytes, taken apart front to back, for targets that feed several outside
// inputs (files, attributes, replies) from one. Takes past the end give zeros and
// empty parts, so every input is a valid one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

    std::uint8_t Byte();
    // A length byte, then that many bytes (fewer at the end).
    std::span<const std::uint8_t> Part();
    std::string TextPart();
    // Everything not taken yet.
    std::span<const std::uint8_t> Rest();
    bool AtEnd() const { return rest_.empty(); }

private:
    std::span<const std::uint8_t> rest_;
};

std::string AsText(std::span<const std::uint8_t> bytes);

}  // namespace fuzz
