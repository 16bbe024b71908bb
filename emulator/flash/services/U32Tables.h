// The tables a U32 drive reports of its domains: the 446-byte domain table of F3 10 (BE32
// fields) and the "IF2R" page.
//   Domain table: 4 unit size, 8 access unit (sectors), 12 the session's user, 13 its
//   domain, 16 size in sectors, 20 the CD-ROM area's size (CD-ROM domain), 24 the domain's
//   kind (1 not a volume, 2 a volume, 3 the CD-ROM), 26 bit 1 guarded by a disk password,
//   27 bit 0 write-protected now, bit 2 a user exists, bit 3 the user is read-only, 28 bit 0
//   a CD update may start, bit 1 one runs, 30 bit 0 the stored write protection, 31 the
//   session is logged in, 32 wrong passwords so far, 36 and 40 the limit.
//   "IF2R": byte 140 the number of LUN domains, 141-143 = 3, 2, 1; slot s (2 the hidden
//   domain, d + 3 domain d): BE32 at 32 + 4s and 64 + 4s the size, 96 + s the kind, 120 + s
//   0x0A when guarded, BE32 at 224 + 4s 1 while a session is logged in; 0xBA00 at 510 (BE).
#pragma once

#include "emulator/flash/services/U32Domains.h"

namespace emulator::flash {

struct DomainTableFacts {
    DomainShape shape;
    std::uint8_t user = 0;
    bool loggedIn = false;
    std::uint64_t cdAreaSectors = 0;
    bool cdUpdateRunning = false;
};

Bytes DomainTable(U32Domains& domains, const DomainTableFacts& facts);
void FillIf2rPage(Bytes& page, FlashFirmware& firmware, Drive& drive, U32Domains& domains);

}  // namespace emulator::flash
