/*
 * Picks the page slot for a domain and refuses it at the first failed check, so the order of the
 * checks decides which code is returned.
 */
#include "families/f3111/api/ResetSlot.h"

#include "families/f3111/api/DomainChecks.h"
#include "families/f3111/api/Dov32Codes.h"

namespace f3111 {

std::uint32_t CheckResetSlot(std::uint8_t mode, std::uint8_t domain, If2rSlot& slot)
{
    if (slot.page[142] != 2 || slot.page[143] != 1 || slot.page[141] != 3) return kDovNoDevice;
    const bool hidden = domain == 254 || domain == 255;
    // The page describes eight slots: disk domains past slot 7 are none, whatever count
    // the drive gives.
    if (!hidden && (domain >= slot.page[140] || domain + 3u >= If2rSlot::kSlots)) return kDovBadArgument;
    // Must be set before the checks below, as Kind, Size and Flags read through it. Domain 4 gives
    // slot 7, the last; domain 5 was refused above.
    slot.s = domain == 254 ? 1 : domain == 255 ? 2 : domain + 3u;
    if (!hidden) {
        if (mode == kHiddenMode) return kDovNotKindOneSession;
        if (slot.Kind() != If2rSlot::kVolumeKind) return kDovNotVolumeDomain;
    }
    if (slot.Size() == 0 || slot.FormatSize() == 0) return slot.Kind() == 1 ? kDovEmptyHiddenDomain : kDovEmptyDomain;
    // Both bits, 0x08 and 0x02, must be set; one alone is refused.
    if ((slot.Flags() & 0x0A) != 0x0A) return kDovNotLocked;
    if (slot.LoggedIn()) return kDovAlreadyLoggedIn;
    return kDovOk;
}

}  // namespace f3111
