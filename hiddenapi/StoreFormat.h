// The bytes of one copy of the store. All numbers are little-endian.
//
//   header, 24 bytes:  magic "OHPS" | version u16 = 1 | reserved u16 = 0 |
//                      generation u64 | length u32 (bytes of records) | CRC-32 u32
//   records:           id i32 | type u8 | size u16 | value (size bytes), by id
//   then zeros up to the copy's end.
//
// The CRC-32 (zlib's crc32, the ISO-HDLC polynomial) covers the header's first 20
// bytes and the records. Values: bool 1 byte (0 or 1), int 4, big 8, string the
// wchar_t units as u32 each, binary as given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "hiddenapi/Property.h"
#include "platform/SecureBytes.h"

namespace hiddenapi {

inline constexpr std::size_t kStoreHeaderSize = 24;
inline constexpr std::size_t kRecordHeaderSize = 7;

struct StoreImage {
    std::uint64_t generation = 0;
    PropertyMap properties;
};

// Bytes a copy needs to hold these properties.
std::size_t EncodedSize(const PropertyMap& properties);

// A whole copy of `capacity` bytes; nothing when the properties do not fit.
std::optional<platform::SecureBytes> EncodeStore(std::uint64_t generation, const PropertyMap& properties,
                                                 std::size_t capacity);

enum class CopyState {
    kBlank,    // every byte 0x00 or every byte 0xFF: never written, or erased
    kDamaged,  // anything else that does not check out, a torn write among them
    kValid,
};

// Every byte 0x00, or every byte 0xFF.
bool IsBlank(const unsigned char* bytes, std::size_t size);

// Checks every field against the copy's size before using it.
CopyState DecodeStore(const unsigned char* copy, std::size_t size, StoreImage* image);

}  // namespace hiddenapi
