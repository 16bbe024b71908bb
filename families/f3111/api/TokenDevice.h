// How an API call finds and prepares the device a token names.
//
// A token is a drive letter (any case) or, for a device reached only over HID, an index
// token: (record index + 1) × 8 + logical unit, read as a signed byte.
#pragma once

#include <cstdint>

#include "sdk/services/CUDVDevice.h"

namespace f3111 {

enum class Profile {
    kPlain,  // the record and the target only
    kFull,   // also the "INFO" and default pages, the U32 flag and the served-device check
};

bool IsLetterToken(char token);

// Prepares `device` for the token: the record copied in, pass-through or the HID path as
// the process may, and in the full profile the pages read (into the buffers given, 528
// bytes each) and checked. 0; 80 no record or not a served device; 19 HID only and the
// record has no HID path; 20 a page unreadable.
std::uint32_t OpenTokenDevice(char token, CUDVDevice& device, Profile profile, std::uint8_t* infoPage = nullptr,
                              std::uint8_t* defaultPage = nullptr);

}  // namespace f3111
