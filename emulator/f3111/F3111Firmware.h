// The 0x3111 and 0x3100 drives (bank family "f3111"): the flash core with its U32 secure
// services, set up for these drives, and what only they do:
// - pages: default 154-155 firmware type 0xFF0D, 382-383 controller id 0x2315 on a 0x3111
//   drive (one signature over the whole CD image) and 0x2275 on any other (chained
//   signatures), 397 = 11, 385 the LUN asked; "INFO" 172 = 21; live "IF2R" with domain 254 in
//   slot 1. INQUIRY bytes 36-43 "PMAP1234" unless the bank's LUN gives a tail.
// - LUNs: 0 the secure disk, 1 the CD-ROM (layout 21), so domain d is the LUN at d.
// - domains 254 and 130 (F3111Domains.h); the manufacturer's commands (ManufacturerCommands.h).
// - as delivered: every disk domain's master personal password is the configured one
//   (F3111Config.h), its disk password the factory digits; after F3 81 both are the digits.
// - one open session per user and domain: step 1 for a pair that is open in another slot
//   answers 0xFD.
// - USB strings 1-3 (manufacturer, product, serial) are the default page's, which a first run
//   makes from the bank's identity, so that F3 83 shows in the next listing.
// Dumps: "hidden255" (the hidden store), "hidden254", "key-install"; and the core's.
#pragma once

#include <memory>

#include "emulator/FirmwareModel.h"
#include "emulator/f3111/ManufacturerCommands.h"
#include "emulator/flash/CoreFirmware.h"

namespace emulator::f3111 {

class F3111Firmware : public flash::CoreFirmware {
public:
    static std::unique_ptr<FirmwareModel> Create(const ModelSetup& setup, std::string* error);

    std::optional<ScsiReply> Scsi(Drive& drive, const ScsiRequest& request) override;
    std::optional<std::vector<std::uint8_t>> Dump(Drive& drive, const std::string& what) override;

    F3111Firmware(std::unique_ptr<flash::FlashFirmware> core, std::shared_ptr<ManufacturerCommands> manufacturer)
        : CoreFirmware(std::move(core)), manufacturer_(std::move(manufacturer))
    {
    }

private:
    std::shared_ptr<ManufacturerCommands> manufacturer_;
};

}  // namespace emulator::f3111
