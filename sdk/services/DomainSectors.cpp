// The domain table of a session, domain sector writes in whole access units, and the two
// readers of the password reset: the "IF2R" page and the flash-geometry byte.
#include <algorithm>
#include <cstring>

#include "platform/SecureBytes.h"
#include "sdk/commands/CommandBlock.h"
#include "sdk/services/CUDVDevice_U32.h"

namespace {

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kMaxUnit = 64;  // sectors of the 32 KiB unit buffer
constexpr std::uint64_t kSectorLimit = std::uint64_t{1} << 32;

// Rewrites the four bytes in place, so that a plain host-order load of the field gives its value:
// 00 00 02 00 then loads as 512.
void ToHostOrder32(std::uint8_t* bytes, std::size_t at)
{
    const std::uint32_t value = CUDVDevice_U32::GetBE32(bytes + at);
    std::memcpy(bytes + at, &value, 4);
}

void ToHostOrder16(std::uint8_t* bytes, std::size_t at)
{
    const auto value = static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
    std::memcpy(bytes + at, &value, 2);
}

}  // namespace

std::uint32_t CUDVDevice_U32::ReadDomainTable(std::uint8_t* session, std::uint8_t* table) const
{
    if (session == nullptr || table == nullptr) return 1;
    // The table is fetched and converted in a staging block, so the caller's table stays unchanged
    // when the read fails.
    sdkcmd::WipedBlock<DOV32DomainTable::kSize> staging;
    const std::uint32_t result = GetDomainInfo(session, staging.data());
    if (result != 0) return result;
    // Just these 32-bit fields are swapped. Bytes 12, 13, 24 and 26, which the checks below read
    // singly, must stay where they are.
    for (const std::size_t at : {0, 4, 8, 16, 20, 32, 36, 40}) ToHostOrder32(staging.data(), at);
    std::memcpy(table, staging.data(), DOV32DomainTable::kSize);
    return 0;
}

bool CUDVDevice_U32::DomainTableFlag(DOV32DomainTable table)
{
    return (table.bytes[26] & 0x02) != 0;
}

// The first mismatch decides the result, in the order kind, user, domain, so 18 also tells that
// kind and user matched.
std::uint32_t CUDVDevice_U32::CheckDomainTableIds(DOV32DomainTable table, int kind, std::uint8_t user,
                                                  std::uint8_t domain)
{
    if (table.bytes[24] != kind) return 16;
    if (table.bytes[12] != user) return 17;
    if (table.bytes[13] != domain) return 18;
    return 0;
}

// Partly covered units at either end are merged and whole units are written directly. With unit 8,
// first sector 5 and count 20, sectors 5-7 are merged into unit 0, units 8 and 16 are written
// whole, and sector 24 is merged into unit 24. A failure returns 1 with the earlier units already
// written.
std::uint32_t CUDVDevice_U32::WriteDomainSectors(std::uint8_t* session, std::uint32_t firstSector, std::uint32_t count,
                                                 const std::uint8_t* data, std::uint32_t, std::uint16_t unitSectors) const
{
    if (count == 0) return 0;
    const std::uint32_t unit = unitSectors;
    if (session == nullptr || data == nullptr || unit == 0 || unit > kMaxUnit) return 1;
    // The sum is formed in 64 bits because it could wrap in 32. A range may end exactly at 2^32,
    // since its last unit still starts below that.
    if (std::uint64_t{firstSector} + count > kSectorLimit) return 1;  // unit positions are 32-bit
    platform::SecureBytes buffer(std::size_t{kMaxUnit} * kSector);
    const std::uint32_t unitBytes = unit * kSector;
    const auto writeUnit = [&](std::uint32_t start) {
        return WriteHiddenArea(session, start, unit, buffer.data(), unitBytes, unit) == 0;
    };
    const auto readUnit = [&](std::uint32_t start) {
        return ReadHiddenArea(session, start, unit, buffer.data(), unitBytes, unit) == 0;
    };
    std::uint64_t at = firstSector;
    const std::uint64_t end = std::uint64_t{firstSector} + count;
    const std::uint8_t* from = data;

    // A unit the range covers in part: read it, put the caller's sectors in, write it back.
    const auto merge = [&](std::uint32_t offset, std::uint32_t sectors) {
        // Going back by offset gives the unit's first sector: at 5 with offset 5 reads the unit at
        // 0.
        const auto start = static_cast<std::uint32_t>(at - offset);
        std::fill(buffer.begin(), buffer.end(), 0);
        if (!readUnit(start)) return false;
        std::memcpy(buffer.data() + std::size_t{offset} * kSector, from, std::size_t{sectors} * kSector);
        if (!writeUnit(start)) return false;
        at += sectors;
        from += std::size_t{sectors} * kSector;
        return true;
    };
    if (at % unit != 0) {
        const auto offset = static_cast<std::uint32_t>(at % unit);
        // The smaller value matters when the range ends inside its first unit: sector 5, count 1,
        // unit 8 merges min(3, 1) = 1 sector, and nothing is left for the steps below.
        if (!merge(offset, static_cast<std::uint32_t>(std::min<std::uint64_t>(unit - offset, end - at)))) return 1;
    }
    while (end - at >= unit) {
        std::fill(buffer.begin(), buffer.end(), 0);
        std::memcpy(buffer.data(), from, unitBytes);
        if (!writeUnit(static_cast<std::uint32_t>(at))) return 1;
        at += unit;
        from += unitBytes;
    }
    // Here at is a multiple of unit and less than one unit remains, so the tail starts at offset
    // 0.
    if (at < end && end % unit != 0 && !merge(0, static_cast<std::uint32_t>(end - at))) return 1;
    return 0;
}

// Returns -1 for a null page or failed read, 255 for a page without a valid marker, and 0 on
// success. page must hold 512 bytes.
std::int32_t CUDVDevice_U32::ReadIf2rPage(std::uint8_t* page) const
{
    if (page == nullptr) return -1;
    std::uint8_t read[kPageSize];
    if (!ReadPage("IF2R", read)) return -1;
    return ParseIf2rPage(read, page);
}

// Converts read itself in place, so the raw page is gone afterwards and a second call on the same
// buffer would swap it back.
std::int32_t CUDVDevice_U32::ParseIf2rPage(std::uint8_t* read, std::uint8_t* page)
{
    // Each start covers eight consecutive 32-bit words, for example bytes 192 to 223.
    for (const std::size_t first : {0, 32, 64, 192, 224}) {
        for (std::size_t i = 0; i < 8; ++i) ToHostOrder32(read, first + 4 * i);
    }
    for (const std::size_t at : {128, 132, 144}) ToHostOrder32(read, at);
    ToHostOrder16(read, 150);
    ToHostOrder16(read, 510);
    std::uint16_t marker = 0;
    std::memcpy(&marker, read + 510, 2);
    // The marker is tested after its swap: page bytes BA 01 compare as 0xBA01. On a mismatch the
    // caller gets a zeroed page instead of stale contents.
    if (marker != 0xBA00 && marker != 0xBA01) {
        std::memset(page, 0, 512);
        return 255;
    }
    std::memcpy(page, read, 512);
    return 0;
}

std::uint32_t CUDVDevice_U32::ParseFlashGeometry(const std::uint8_t* infoPage, const std::uint8_t* page,
                                                 std::uint8_t* high, std::uint8_t* low, std::uint32_t* value)
{
    if (infoPage == nullptr || page == nullptr || high == nullptr || low == nullptr || value == nullptr) return 1;
    const std::uint8_t b = infoPage[396];
    // Both halves of the byte are checked before any output is written. 0x43 gives high 4 and low
    // kLow[3] = 3, 0x42 returns 3 because kLow[2] is -1, and 0x91 returns 2 because 9 exceeds 8.
    if ((b >> 4) > 8) return 2;
    static constexpr std::int8_t kLow[16] = {1, 2, -1, 3, 4, -1, 2, 4, 4, 2, 4, 2, 2, 4, -1, -1};
    if (kLow[b & 0x0F] < 0) return 3;
    *high = static_cast<std::uint8_t>(b >> 4);
    *low = static_cast<std::uint8_t>(kLow[b & 0x0F]);
    *value = std::uint32_t{page[144]} | std::uint32_t{page[145]} << 8 | std::uint32_t{page[146]} << 16 |
             std::uint32_t{page[147]} << 24;
    return 0;
}
