// The U32 group's password records: up to three entries of 144 bytes at 0, 144 and 288 of
// a protected command's parameters, each a length n (at most 136), three zeros, CRC-32 of
// the n password bytes seeded with n << 24 (little-endian), then the password.
#pragma once

#include <optional>

#include "emulator/flash/services/ServiceCrypto.h"

namespace emulator::flash {

// The digest of entry `index`'s password; nothing when the entry is damaged or empty.
std::optional<Digest> PasswordEntry(ByteView params, unsigned index);

}  // namespace emulator::flash
