// CRC-32 over the reflected polynomial 0xEDB88320, without inversion before or after:
// callers choose the initial value ("abc" from 0 gives 0xCA6598D0).
#pragma once

#include <array>
#include <cstdint>

class CCRC32 {
public:
    CCRC32();

    std::uint32_t Compute(const std::uint8_t* data, std::uint32_t length, std::uint32_t initial) const;
    const std::array<std::uint32_t, 256>& Table() const { return table_; }

private:
    std::array<std::uint32_t, 256> table_;
};
