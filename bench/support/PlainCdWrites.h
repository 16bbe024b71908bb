// The peer of the CD-ROM burn benchmarks: a drive of the default bank with its CD-ROM sized
// for the image, beside a copy whose CD-ROM is not locked, and the image sent to that copy
// as plain FF 42 block writes of 32 blocks (the burn's runs of 64 KiB).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Devices.h"

namespace bench {

// The default bank's drive of the family, its CD-ROM LUN of imageBytes, and the unlocked
// copy (serial letter 8 'B', CD-ROM Y, secure Z) with plainModel's keys added to its model. Empty, with *error,
// when the bank has no such drive.
nlohmann::json LockedAndPlainCdBank(const std::string& family, std::size_t imageBytes,
                                    const nlohmann::json& plainModel, std::string* error);

// The letter of the first drive's secure LUN, '?' when it has none.
char SecureLetter(const nlohmann::json& bank);

// The pass-through node of the unlocked copy's CD-ROM LUN; empty when it is not there.
std::string PlainCdTarget(platform::Devices& devices);

// The image (whole 2048-byte blocks) as FF 42 writes to the node; false at the first refusal.
bool PlainCdWrites(platform::ScsiPassThrough& scsi, const std::string& node, std::span<std::uint8_t> image);

}  // namespace bench
