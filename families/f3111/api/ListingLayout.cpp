/*
 * Checks a listed device's drive letters against its layout, then fills the entry. The entry is
 * written only after the letters agree with the unit count, so a refused record leaves it as it
 * was.
 */
#include "families/f3111/api/ListingLayout.h"

#include <cctype>
#include <cstring>

#include "families/f3111/api/Dov32Codes.h"
#include "sdk/services/CUDVDevice_Base.h"

namespace f3111 {

std::uint32_t FillListingLayout(CDeviceToken& record, bool hid, _TUDV32TokenListInfo& entry)
{
    std::uint32_t count = 0;
    int cdrom = -1, secure = -1, publicArea = -1;
    if (CUDVDevice_Base::GetLunLayout(record.layoutCode, record.u32Flag, &count, &cdrom, &secure, &publicArea) != 0) {
        if (!hid) return kDovNoDevice;
        count = 0;
        cdrom = secure = publicArea = -1;
    }
    // The letters must be exactly the layout's units: count letters, then no more.
    std::uint32_t letters = 0;
    // The loop looks one place past the units: with count 2 it reads letters 0 to 2, so a third
    // letter makes the sum 3 and the record is refused. kMaxLetters ends it early when the layout
    // uses every place.
    for (std::uint32_t i = 0; i <= count && i < CDeviceToken::kMaxLetters; ++i) {
        if (std::isalpha(static_cast<unsigned char>(record.letters[i])) != 0) ++letters;
    }
    if (letters != count) return kDovListingFailed;
    record.letterCount = count;
    entry.dwCountDriveIdentifier = count;
    std::memcpy(entry.a_cDriveIdentifier, record.letters, count);
    entry.iUserHiddenDomainIndex = 254;
    entry.iAPHiddenDomainIndex = 255;
    entry.iCDROMDriveDomainIndex = cdrom;
    entry.iSecureAreaDDomainIndex = secure;
    entry.iPublicAreaDriveDomainIndex = publicArea;
    // An index of -1 is stored above as it is, and that unit's letter field keeps its earlier
    // value.
    if (cdrom >= 0) entry.cCDROMDriveIdentifier = record.letters[cdrom];
    if (secure >= 0) entry.cSecureAreaDriveIdentifier = record.letters[secure];
    if (publicArea >= 0) entry.cPublicAreaDriveIdentifier = record.letters[publicArea];
    return kDovOk;
}

}  // namespace f3111
