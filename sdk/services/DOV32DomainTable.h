// The domain table of a U32 session: the 446-byte answer of F3 00 10, its 32-bit fields in
// host order, passed by value in a 448-byte record.
#pragma once

#include <cstdint>

struct DOV32DomainTable {
    static constexpr std::uint32_t kSize = 446;
    std::uint8_t bytes[448];
};
