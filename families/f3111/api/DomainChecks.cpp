/*
 * Decides from a domain table that has already been read whether a password call may go on, and
 * turns a drive's reason into an API code. The checks send no commands; they return the first rule
 * that fails, so their order fixes which code a caller sees. The size and lock test is shared by
 * the session and user checks.
 */
#include "families/f3111/api/DomainChecks.h"

#include "families/f3111/api/Dov32Codes.h"
#include "sdk/services/CUDVDevice_U32.h"

namespace f3111 {
namespace {

std::uint32_t CheckSizeAndLock(const DomainTable& table)
{
    // Size comes before lock, so an empty domain is reported as empty even if it is also not
    // locked.
    if (table.DomainSize() == 0) return table.Kind() == 1 ? kDovEmptyHiddenDomain : kDovEmptyDomain;
    if (!table.Locked()) return kDovNotLocked;
    return kDovOk;
}

}  // namespace

std::uint32_t CheckDomain(std::uint8_t mode, const DomainTable& table, const _TUDV32SSHandleInfo& handle, Want want)
{
    if (mode == kHiddenMode && table.Kind() != 1) return kDovPageUnreadable;
    if (table.SessionUser() != handle.byUserIndex || table.SessionDomain() != handle.byDomainIndex) {
        return kDovPageUnreadable;
    }
    const std::uint32_t state = CheckSizeAndLock(table);
    if (state != kDovOk) return state;
    if (want == Want::kLoggedOut && table.LoggedIn()) return kDovAlreadyLoggedIn;
    if (want == Want::kLoggedIn && !table.LoggedIn()) return kDovNotLoggedIn;
    return kDovOk;
}

std::uint32_t CheckPersonalDomain(std::uint8_t mode, const DomainTable& table, const _TUDV32SSHandleInfo& handle)
{
    // Outside the hidden layout nothing is tested and the result is success.
    if (mode == kHiddenMode &&
        CUDVDevice_U32::CheckDomainTableIds(table.raw, 1, handle.byUserIndex, handle.byDomainIndex) != 0) {
        return kDovNotKindOneSession;
    }
    return kDovOk;
}

std::uint32_t CheckUserDomain(std::uint8_t mode, const DomainTable& table, const _TUDV32SSHandleInfo& handle)
{
    const std::uint32_t personal = CheckPersonalDomain(mode, table, handle);
    return personal != kDovOk ? personal : CheckSizeAndLock(table);
}

std::uint32_t ReasonCodes::Map(std::uint32_t device) const
{
    // Only the low byte counts: 0x4005 gives r05. An answer of 0 would fall to other, so success
    // must be handled before this call.
    switch (device & 0xFF) {
    case 0x04: return r04;
    case 0x05: return r05;
    case 0x06: return r06;
    case 0x07: return r07;
    case 0x08: return r08;
    default: return other;
    }
}

}  // namespace f3111
