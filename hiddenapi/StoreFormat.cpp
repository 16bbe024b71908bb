/*
 * Turns a generation number and a property map into the bytes of one store copy, and back.
 * EncodeStore lays down the records first, then the header fields, and the checksum last, because
 * it covers the fields before it. DecodeStore tests for a blank copy, then the header, the length
 * and the checksum, and only then lets DecodeRecords parse the records. The caller's image is
 * assigned only once everything has checked out, so a failed decode leaves it as it was.
 */
#include "hiddenapi/StoreFormat.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "hiddenapi/LittleEndian.h"

namespace hiddenapi {
namespace {

constexpr unsigned char kMagic[4] = {'O', 'H', 'P', 'S'};
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kCrcOffset = 20;
constexpr std::size_t kMaxValueSize = 0xFFFF;

// The checksum runs over two separate ranges in turn. The header part stops at kCrcOffset, just
// before the checksum's own field, so the stored value never feeds into itself.
std::uint32_t Crc(const unsigned char* header, const unsigned char* records, std::size_t length)
{
    uLong crc = crc32_z(0L, Z_NULL, 0);
    crc = crc32_z(crc, header, kCrcOffset);
    crc = crc32_z(crc, records, length);
    return static_cast<std::uint32_t>(crc);
}

bool Uniform(const unsigned char* p, std::size_t size, unsigned char byte)
{
    return std::all_of(p, p + size, [byte](unsigned char c) { return c == byte; });
}

bool ValidValue(std::uint8_t type, const unsigned char* value, std::size_t size)
{
    switch (static_cast<PropertyType>(type)) {
    case PropertyType::kBool: return size == 1 && value[0] <= 1;
    case PropertyType::kInt: return size == 4;
    case PropertyType::kBig: return size == 8;
    case PropertyType::kString: return size % 4 == 0;
    case PropertyType::kBinary: return true;
    }
    // A type byte that names no enumerator matches no case and ends here, so the cast above may
    // take any byte from the medium.
    return false;
}

// False at the first record that does not fit in `length` or does not check out.
bool DecodeRecords(const unsigned char* p, std::size_t length, PropertyMap* properties)
{
    std::size_t at = 0;
    while (at < length) {
        if (length - at < kRecordHeaderSize) return false;
        const int id = static_cast<int>(static_cast<std::uint32_t>(GetLE(p + at, 4)));
        const std::uint8_t type = p[at + 4];
        const std::size_t size = GetLE(p + at + 5, 2);
        at += kRecordHeaderSize;
        // The size is compared with what is left, so no sum can overflow. With length 10, a header
        // takes 7 and leaves 3, and a size of 4 is refused before the value is read.
        if (size > length - at || !ValidValue(type, p + at, size)) return false;
        Property property{static_cast<PropertyType>(type), platform::SecureBytes(p + at, p + at + size)};
        if (!properties->emplace(id, std::move(property)).second) return false;  // an id twice
        at += size;
    }
    return true;
}

}  // namespace

std::size_t EncodedSize(const PropertyMap& properties)
{
    // A bool and an int need 24 + (7 + 1) + (7 + 4) = 43 bytes.
    std::size_t size = kStoreHeaderSize;
    for (const auto& entry : properties) size += kRecordHeaderSize + entry.second.value.size();
    return size;
}

std::optional<platform::SecureBytes> EncodeStore(std::uint64_t generation, const PropertyMap& properties,
                                                 std::size_t capacity)
{
    // Passing this test also means the capacity holds at least the header, so the writes below
    // stay inside the copy.
    if (EncodedSize(properties) > capacity) return std::nullopt;
    platform::SecureBytes copy(capacity, 0);
    unsigned char* records = copy.data() + kStoreHeaderSize;
    std::size_t at = 0;
    for (const auto& [id, property] : properties) {
        // The record's size field has two bytes; a longer value would be stored with a truncated
        // size.
        if (property.value.size() > kMaxValueSize) return std::nullopt;
        PutLE(records + at, static_cast<std::uint32_t>(id), 4);
        records[at + 4] = static_cast<unsigned char>(property.type);
        PutLE(records + at + 5, property.value.size(), 2);
        std::copy(property.value.begin(), property.value.end(), records + at + kRecordHeaderSize);
        at += kRecordHeaderSize + property.value.size();
    }
    std::memcpy(copy.data(), kMagic, sizeof kMagic);
    PutLE(copy.data() + 4, kVersion, 2);
    PutLE(copy.data() + 8, generation, 8);
    PutLE(copy.data() + 16, at, 4);
    // Has to follow the magic, version, generation and length, all of which it covers.
    PutLE(copy.data() + kCrcOffset, Crc(copy.data(), records, at), 4);
    return copy;
}

bool IsBlank(const unsigned char* bytes, std::size_t size)
{
    return Uniform(bytes, size, 0x00) || Uniform(bytes, size, 0xFF);
}

CopyState DecodeStore(const unsigned char* copy, std::size_t size, StoreImage* image)
{
    if (IsBlank(copy, size)) return CopyState::kBlank;
    if (size < kStoreHeaderSize || std::memcmp(copy, kMagic, sizeof kMagic) != 0 || GetLE(copy + 4, 2) != kVersion ||
        GetLE(copy + 6, 2) != 0) {
        return CopyState::kDamaged;
    }
    const std::size_t length = GetLE(copy + 16, 4);
    const unsigned char* records = copy + kStoreHeaderSize;
    // The length is checked first, so the checksum never reads past the copy; the subtraction
    // cannot wrap, since a size below the header's was refused above.
    if (length > size - kStoreHeaderSize || GetLE(copy + kCrcOffset, 4) != Crc(copy, records, length)) {
        return CopyState::kDamaged;
    }
    StoreImage decoded;
    decoded.generation = GetLE(copy + 8, 8);
    if (!DecodeRecords(records, length, &decoded.properties)) return CopyState::kDamaged;
    *image = std::move(decoded);
    return CopyState::kValid;
}

}  // namespace hiddenapi
