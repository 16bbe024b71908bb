// The output report that opens every HID command.
#pragma once

#include <cstdint>

#include "platform/SecureBytes.h"

// Offsets of the header's fields.
inline constexpr std::uint32_t kHeaderLengthAt = 3;
inline constexpr std::uint32_t kHeaderCountAt = 7;
inline constexpr std::uint32_t kHeaderTagAt = 11;
inline constexpr std::uint32_t kHeaderDirectionAt = 15;
inline constexpr std::uint32_t kHeaderCdbAt = 17;
// The shortest output report that holds the header of each mode.
inline constexpr std::uint32_t kTormHeaderLength = 26;
inline constexpr std::uint32_t kPmapHeaderLength = 29;

// mode 1 ("TORM"): CDB bytes 1-2 at 1, bytes 3-11 at 17; mode 2 ("PMAP"): bytes 0-11 at 17.
// length, count (LE32) and the direction byte as given; reportLength bytes, the rest 0.
// Wiped when it goes, as the block it carries may hold a password.
platform::SecureBytes BuildHidCommandHeader(std::uint8_t mode, const std::uint8_t* cdb, std::uint32_t length,
                                                std::uint32_t reportCount, std::uint8_t directionByte,
                                                std::uint32_t reportLength);
