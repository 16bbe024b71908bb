// What a bank says of a flash drive's secure services, in its "model" object beside the
// core's keys (FlashConfig.h):
//   "controllerId": 0x2275        default page bytes 382-383 (BE); U32 drives: 0x2275 and
//                                 0x2285 check CD images chunk by chunk, others whole
//   "firmwareType": 0x0100        default page bytes 154-155 (BE)
//   "geometry": 0x14              flash geometry byte 396 of the default and "INFO" pages
//   "firmwareClass": 24           "RD" page byte 511 (the FF 8F proof's form follows it)
//   "alignmentUnit": 0x2000       the erase-alignment unit the "RD" page reports, in sectors
//   "alignmentForm": "a5"         how: "a5" LE16 at 4 (marker 0xA5 at 0); "a5aa" the same with
//                                 bits 16-31 at 0xC1-0xC2 (0xAA at 0xC0); "b5" LE32 at
//                                 0x11B (marker 0xB5); "none" no marker, no unit. Default
//                                 "a5", or "a5aa" for a unit past 16 bits
//   "flashInfo": hex              the 06 56 block (up to 512 bytes)
//   "maxAttempts": 10             wrong passwords before a domain or partition locks up
//   U32 drives:
//   "sessionSlots": 4             session slots the slot table offers (0 to 4)
//   "accessUnit": 8, "unitSize": 8   sectors of a disk or hidden domain's access and clear unit
//   "cdAccessUnit": 32            the CD-ROM domain's access unit, in sectors
//   "cdAreaSectors": N            how large a new CD image may be (default the larger of the
//                                 CD-ROM LUN and 131072 sectors)
//   "cdUpdate": true              whether a CD update may start
//   "factoryPassword": "digits"   a factory domain's master passwords (else [sdk]
//                                 factory_disk_password, else "00000000")
//   "builtinPassword": hex        user 255's personal password (else [sdk]
//                                 builtin_personal_password, else 512 zero bytes)
//   FF03 drives:
//   "controllerKey": 1            which [emulator] ff03_controller_key_N the drive holds
//   "lockState": 1                domain 0's lock state at power-on (0 open, 1 locked)
//   "cdLocked": false             the CD-ROM starts locked with [emulator] cdrom_key
//   "protectedPages": 64          memory block 8, LE16 at 6 (protected hidden pages)
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "emulator/flash/Command.h"
#include "platform/Settings.h"

namespace emulator::flash {

enum class AlignmentForm { kA5, kA5Aa, kB5, kNone };

struct ServicesConfig {
    std::optional<std::uint16_t> controllerId;
    std::uint16_t firmwareType = 0x0100;
    std::uint8_t geometry = 0x14;
    std::uint8_t firmwareClass = 24;
    std::uint32_t alignmentUnit = 0x2000;
    AlignmentForm alignmentForm = AlignmentForm::kA5;
    Bytes flashInfo;
    unsigned maxAttempts = 10;
    unsigned sessionSlots = 4;
    std::uint32_t accessUnit = 8, unitSize = 8, cdAccessUnit = 32;
    std::optional<std::uint64_t> cdAreaSectors;
    bool cdUpdate = true;
    Bytes factoryPassword, builtinPassword;
    unsigned controllerKey = 1;
    std::uint8_t lockState = 1;
    bool cdLocked = false;
    std::uint16_t protectedPages = 64;
};

// How a generation of FF03 firmware plays the exchange and the locks; the 5104's by default.
struct Ff03Rules {
    bool anyHostKey = false;     // FF 82 takes any host key (a fresh pair per exchange) for modes 3 and 4
    bool proofByClass = false;   // FF 8F takes only the proof form of the drive's firmware class
    bool proofOpensCd = false;   // a proof after a mode-2 binding opens a locked CD-ROM for writing (no FF 41)
    bool cdNeedsUnlock = false;  // a CD-ROM without a lock is written only while domain 0 is open or unlocked
};

// Nothing, with *error, for a value the services cannot play.
std::optional<ServicesConfig> ReadServicesConfig(const nlohmann::json& model, const platform::Settings& settings,
                                                 std::string* error);

}  // namespace emulator::flash
