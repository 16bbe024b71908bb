/*
 * Builds the two binary reports about domains from the live state in U32Domains and facts the
 * caller supplies. Both write sizes through one saturating big-endian helper. DomainTable
 * describes one domain to one session, while FillIf2rPage overwrites a whole page with a summary
 * of several.
 */
#include "emulator/flash/services/U32Tables.h"

#include <algorithm>

#include "emulator/ByteOrder.h"
#include "emulator/flash/FlashFirmware.h"

namespace emulator::flash {
namespace {

constexpr std::size_t kDomainTable = 446;
constexpr std::uint8_t kGuardedFlags = 0x0A;

// A value too large for 32 bits is capped: 0x100000005 is reported as 0xFFFFFFFF, not as 5.
void Put32(Bytes& b, std::size_t at, std::uint64_t value)
{
    PutBigEndian(std::span(b).subspan(at, 4), static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX)));
}

}  // namespace

Bytes DomainTable(U32Domains& domains, const DomainTableFacts& facts)
{
    const DomainShape& s = facts.shape;
    const U32Domain& d = domains.Domain(s.index);
    Bytes t(kDomainTable, 0);
    Put32(t, 4, s.unitSize);
    Put32(t, 8, s.accessUnit);
    t[12] = facts.user;
    t[13] = s.index;
    Put32(t, 16, s.sectors);
    t[24] = s.kind;
    if (s.Guarded()) t[26] = 0x02;
    // Bit 0 is the protection in force; byte 30 below is the stored setting, and the two may
    // differ. A protected domain with a read-only user gives 0x0D.
    t[27] = static_cast<std::uint8_t>((domains.Protected(s.index) ? 0x01 : 0) | (d.user ? 0x04 : 0) |
                                      (d.user && d.user->readOnly ? 0x08 : 0));
    if (s.kind == kCdDomain) {
        Put32(t, 20, facts.cdAreaSectors);
        t[28] = static_cast<std::uint8_t>((domains.Config().cdUpdate ? 0x01 : 0) | (facts.cdUpdateRunning ? 0x02 : 0));
    }
    t[30] = d.writeProtect ? 0x01 : 0;
    t[31] = facts.loggedIn ? 1 : 0;
    Put32(t, 32, d.failed);
    Put32(t, 36, domains.Config().maxAttempts);
    Put32(t, 40, domains.Config().maxAttempts);
    return t;
}

void FillIf2rPage(Bytes& page, FlashFirmware& f, Drive& drive, U32Domains& domains)
{
    // Clearing first leaves zeros for slots without a domain. The page must hold at least 512
    // bytes.
    std::fill(page.begin(), page.end(), 0);
    const auto fill = [&](unsigned slot, std::uint8_t domain) {
        const auto shape = domains.Shape(f, drive, domain);
        if (!shape) return;
        Put32(page, 32 + 4 * slot, shape->sectors);
        Put32(page, 64 + 4 * slot, shape->sectors);
        page[96 + slot] = shape->kind;
        page[120 + slot] = shape->Guarded() ? kGuardedFlags : 0;
        Put32(page, 224 + 4 * slot, domains.AnyLogin(f.Secure(), domain) ? 1 : 0);
    };
    fill(2, kHiddenDomain);
    // Five is the limit because each size table has room for eight slots: domain 4 takes slot 7,
    // whose entry at 60-63 ends just before the table at 64.
    const auto luns = static_cast<std::uint8_t>(std::min<std::size_t>(drive.LunCount(), 5));
    for (std::uint8_t d = 0; d < luns; ++d) fill(d + 3u, d);
    page[140] = luns;
    page[141] = 3;
    page[142] = 2;
    page[143] = 1;
    page[510] = 0xBA;
    page[511] = 0x00;
}

}  // namespace emulator::flash
