// One listed 0x3111/0x3100 device's logical units as the listing checks them: byte 0 seen
// over HID or as a disk, byte 1 the U32 flag, bytes 2-5 the layout code the drive gave
// (little endian), then up to eight drive letters by logical unit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/ListingLayout.h"
#include "fuzz/Require.h"

using fuzz::Require;

namespace {

// A listed unit index: absent (-1) or one of the entry's units.
bool Unit(std::int32_t index, std::uint32_t count) { return index == -1 || (index >= 0 && std::uint32_t(index) < count); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6) return 0;
    CDeviceToken record;
    const bool hid = (data[0] & 1) != 0;
    record.u32Flag = data[1];
    std::memcpy(&record.layoutCode, data + 2, sizeof record.layoutCode);
    std::memcpy(record.letters, data + 6, std::min<std::size_t>(size - 6, sizeof record.letters));
    f3111::_TUDV32TokenListInfo entry{};
    entry.iPublicAreaDriveDomainIndex = entry.iCDROMDriveDomainIndex = entry.iSecureAreaDDomainIndex = -1;
    const std::uint32_t result = f3111::FillListingLayout(record, hid, entry);
    Require(result == f3111::kDovOk || result == f3111::kDovListingFailed || (!hid && result == f3111::kDovNoDevice),
            "a known code; an unknown layout is refused only on a disk");
    if (result != f3111::kDovOk) return 0;
    const std::uint32_t count = entry.dwCountDriveIdentifier;
    Require(count <= CDeviceToken::kMaxLetters && record.letterCount == count, "at most eight units, kept in the record");
    Require(std::equal(record.letters, record.letters + count, entry.a_cDriveIdentifier), "the units' letters listed");
    Require(Unit(entry.iCDROMDriveDomainIndex, count) && Unit(entry.iSecureAreaDDomainIndex, count) &&
                Unit(entry.iPublicAreaDriveDomainIndex, count),
            "the named units are among the listed ones");
    Require(entry.iCDROMDriveDomainIndex < 0 || entry.cCDROMDriveIdentifier == record.letters[entry.iCDROMDriveDomainIndex],
            "the CD-ROM letter is its unit's");
    return 0;
}
