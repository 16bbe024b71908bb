// The FF03 drive's partition passwords (partition p at CDB byte 3: a disk LUN's index, or
// 0xFF the hidden store; the CD-ROM LUN has none). FF A0 gives LE32 words: the size in sectors, 1 when a password is
// set, 1 while logged in, the wrong passwords so far (16 bytes, or 32 with zeros after).
// The others carry 16-byte password blocks AES-128-ECB encrypted under an exchanged key
// bound in mode 3 to the partition:
//   FF A2 sets it (LE32 ‖ block, 20 bytes, or 36): a value of 0 removes it; a partition
//     with a password takes a new one only with the format flag (0x41 at byte 6), which
//     clears the partition. FF A4 logs in (16), FF A5 logs out, FF A6 changes it (old ‖
//     new, 32), FF A7 removes it (16).
// Last-command status of a refusal: 1 no password (or one already set), 2 a wrong password
// (counted), 4 the attempts are used up, 8 no key bound to the partition.
#pragma once

#include <memory>

#include "emulator/flash/services/Ff03Exchange.h"
#include "emulator/flash/services/ServicesConfig.h"

namespace emulator::flash {

void RegisterFf03Passwords(FlashFirmware& firmware, const std::shared_ptr<Ff03Exchange>& exchange,
                           const std::shared_ptr<ServiceStore>& store, const ServicesConfig& config);

}  // namespace emulator::flash
