// One physical device of a drive-letter scan, as the SDK hands out 32 of them in one block.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct DOV32ScanRecord {
    std::uint8_t reserved1[52];
    char letters[4];  // by LUN index 0-3; 0 = none
    std::uint8_t reserved2[16];
    std::uint32_t layoutCode;  // "INFO" page byte 172 of the first drive seen
    std::uint8_t u32Flag;      // default page byte 397 of the first drive seen is 11
    std::uint8_t reserved3[2049];
};
#pragma pack(pop)

static_assert(sizeof(DOV32ScanRecord) * 32 == 68032);
