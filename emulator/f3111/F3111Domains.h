// The domains only these drives have, beside the services' LUN domains and hidden store (255):
//   254  a second hidden store (kind 1, guarded like 255), kept in its own image under area
//        0xFE, as large as the hidden store (64 pages by default); its accounts are the
//        services' (factory digits as delivered and after F3 81); its table may report
//        more pages than the store holds (F3111Config.h)
//   130  the manufacturer's domain: only user 254 opens it, with SHA-256 of the 64-byte vendor
//        password or of its first 8 bytes (the key installation proves only those); it has no
//        sectors
#pragma once

#include <optional>

#include "emulator/flash/FlashFirmware.h"
#include "emulator/flash/services/ServicesConfig.h"
#include "emulator/flash/services/U32Domains.h"

namespace emulator::f3111 {

using flash::Bytes;

inline constexpr std::uint8_t kUserHiddenArea = 0xFE, kManufacturerDomain = 130, kManufacturer = 254;

// Adds domain 254's store to the firmware; false with *error when its image cannot be opened.
bool AddUserHiddenStore(flash::FlashFirmware& firmware, const std::filesystem::path& stateDir, std::string* error);

// The shapes and accounts of domains 254 and 130 for U32Domains::SetFamilyDomains.
flash::FamilyDomains DrivesOwnDomains(flash::FlashFirmware& firmware, const flash::ServicesConfig& config,
                                      const std::optional<Bytes>& manufacturerPassword,
                                      std::optional<std::uint32_t> userHiddenPages);

}  // namespace emulator::f3111
