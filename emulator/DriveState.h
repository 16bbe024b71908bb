// What `ctl state SERIAL` reports of one drive, from the emulator's and the firmware
// model's own state (never the host's view), so that a test can compare a drive before
// and after a sequence of host calls. Fields:
//   serial, plugged, productId, hidAttached, commands (SCSI commands and HID command
//   headers since it was opened or reset: what a "cmd" fault selector counts),
//   luns: [{lun, type ("disk"/"cdrom"), sectors, digest (CD-ROM LUNs: SHA-256 of the image)}],
// and the model's, each an object keyed by area name:
//   areas:        {NAME: {"open": bool (readable now), "rights": "none"|"user"|"master"|"admin"}}
//   passwords:    {NAME: fingerprint of the kept digest, or null when none is set}
//   attempts:     {NAME: wrong passwords counted}
//   writeProtect: {NAME: bool}
//   hidden:       {"digest": SHA-256 of the hidden store, ...}
//   model:        anything else the model shows.
#pragma once

#include <openssl/sha.h>

#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "emulator/Hex.h"

namespace emulator {

class Drive;
class LunStore;

nlohmann::json DriveState(Drive& drive);
// SHA-256 of a store's sectors in hex; empty when its file cannot be read. Kept by the
// store's generation, so only for a store that only the emulator writes (ImageGenerations.h).
std::string LunDigest(const LunStore& lun);

// SHA-256 of the bytes in hex.
inline std::string HexDigest(std::span<const std::uint8_t> bytes)
{
    std::uint8_t d[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), d);
    return ToHex(d);
}

// A stable fingerprint of a kept password digest: 16 hex digits of its SHA-256, so that
// the state shows whether a password changed without showing what the drive keeps.
inline std::string Fingerprint(std::span<const std::uint8_t> digest)
{
    return HexDigest(digest).substr(0, 16);
}

}  // namespace emulator
