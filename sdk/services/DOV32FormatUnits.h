// The units of a secure format, in sectors: the domain's clear and exFAT alignment unit, and
// the sectors of one secure write.
#pragma once

#include <cstdint>

struct DOV32FormatUnits {
    std::uint32_t domainUnit = 0;  // exFAT's alignment unit, and the granularity of domain clears
    std::uint16_t accessUnit = 0;  // sectors per secure write, 1 to 64
};
