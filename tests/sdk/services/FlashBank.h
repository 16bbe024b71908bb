// Banks of flash drives for the emulator-backed tests of the device services.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace servicestest {

struct FlashLun {
    std::string type;    // "cdrom" or "disk"
    std::string letter;  // empty: no letter
    unsigned sectors = 2048;  // of a disk LUN; a CD-ROM LUN holds the product's test image
};

// INQUIRY bytes 36-43 of the family's drives.
inline constexpr const char* kU32Signature = "PMAP1234";
inline constexpr const char* kFf03Signature = "FFAP1234";

// A drive of the flash core: productId "0x3100", "0x3111", "0x5104" or "0x5304" (whose CD
// image the test data holds); commandSet "u32" or "ff03"; signature: INQUIRY bytes 36-43
// on every LUN (empty: none). Further model keys may be added to ["model"].
nlohmann::json FlashDrive(const std::string& serial, const std::string& productId, const std::string& commandSet,
                          const std::vector<FlashLun>& luns, const std::string& signature);

inline nlohmann::json Bank(std::vector<nlohmann::json> drives)
{
    return nlohmann::json{{"drives", std::move(drives)}};
}

}  // namespace servicestest
