/*
 * Computes a table-driven CRC-32, one byte per step; the constructor must fill the table before
 * Compute can use it.
 */
#include "sdk/commands/CCRC32.h"

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

}  // namespace

CCRC32::CCRC32()
{
    for (std::uint32_t i = 0; i < table_.size(); ++i) {
        std::uint32_t c = i;
        // For i = 128, seven shifts bring c to 1 and the eighth gives 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? kPolynomial ^ (c >> 1) : c >> 1;
        table_[i] = c;
    }
}

std::uint32_t CCRC32::Compute(const std::uint8_t* data, std::uint32_t length, std::uint32_t initial) const
{
    std::uint32_t crc = initial;
    // With length 0 the initial value comes back; passing an earlier result as initial continues
    // that CRC over the next bytes.
    for (std::uint32_t i = 0; i < length; ++i) crc = table_[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}
