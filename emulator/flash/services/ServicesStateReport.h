// The secure services' part of a drive's state report (DriveState.h), from what they keep.
//   U32: per domain D of the LUNs, the hidden store and any domain used: area "domain D"
//     (open while a session is logged in to it; rights "master" for account 0, "user" for
//     account 1, "admin" for the reset and built-in accounts), passwords "domain D master
//     disk", "... master personal", "... user disk", "... user personal" (null: no user),
//     attempts and writeProtect "domain D" (in force); model "sessions" [{slot, domain, user}].
//   FF03: per partition P (each disk LUN's, the hidden store's, any kept): area "partition P" (open when it has no password or is
//     logged in; rights "user" while logged in), passwords and attempts "partition P";
//     area "domain 0" (open unless locked by the authentication key) and "cdrom" (open
//     unless locked with a key and not unlocked); model "cdLocked".
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "emulator/flash/FlashFirmware.h"
#include "emulator/flash/services/Ff03Locks.h"
#include "emulator/flash/services/U32Domains.h"

namespace emulator::flash {

void ReportU32State(U32Domains& domains, FlashFirmware& firmware, Drive& drive, nlohmann::json& state);
void ReportFf03State(const Ff03Locks& locks, const ServiceStore& store, FlashFirmware& firmware, Drive& drive,
                     nlohmann::json& state);

}  // namespace emulator::flash
