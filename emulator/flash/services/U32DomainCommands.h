// The protected commands of a U32 drive on its session's domain (status words op << 8 |
// reason in the replies):
//   F3 10 the domain table; F3 11 / 12 / 13 write, read and clear its sectors, only while
//     the session is logged in to a guarded domain (3), never for a read-only user's
//     writes nor the CD-ROM domain's (3), on access-unit (11, 12) or unit (13) bounds (5);
//   F3 14 login, 16 logout, 17 change the account's disk password, 18 create the user,
//     19 set the user's disk password, 1A delete the user, 1B set the master's personal
//     password: 3 not this account or domain, 4 already logged in / not logged in / the user
//     exists or is missing, 5 the attempts are used up, 6 a wrong password (counted), 7 the
//     new password equals the one it replaces (19, 1B; a disk password changed to itself
//     stands, and a new user replaces none), 8 a damaged record or an unguarded domain;
//   F3 20 write protection (byte 3 bit 0; byte 4 0x00 the stored setting, 0x50 in force),
//     21 media changed, 23 the domain flag, 81 back to the factory state (the reset account
//     only; the domain's sectors are cleared).
#pragma once

#include <memory>

#include "emulator/flash/services/CdUpdate.h"
#include "emulator/flash/services/U32Domains.h"

namespace emulator::flash {

void RegisterU32DomainCommands(FlashFirmware& firmware, const std::shared_ptr<U32Domains>& domains,
                               const std::shared_ptr<CdUpdate>& cdUpdate);

}  // namespace emulator::flash
