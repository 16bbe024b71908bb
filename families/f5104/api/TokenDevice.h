// How an API call finds and prepares the device its token names. A token is a drive letter
// or an id: (record index + 1) x 8 + LUN.
#pragma once

#include <cstdint>

#include "sdk/services/CUDVDevice.h"
#include "sdk/services/DeviceFilter.h"

namespace f5104 {

struct TokenOpen {
    bool wake = false;            // over HID on the oldest OS class: two partition-table reads first
    std::uint8_t* infoPage = nullptr;     // 528 bytes, or null
    std::uint8_t* defaultPage = nullptr;  // 528 bytes, or null
    bool checkIdentity = false;   // the pages must name a served firmware type
    std::uint8_t* u32Flag = nullptr;
    std::uint32_t* index = nullptr;
    std::uint8_t* lun = nullptr;
    CDeviceToken** record = nullptr;
};

// The firmware types the library serves, as a device filter.
const DeviceFilter& ServedFirmwareTypes();

// The record of the token in the current table, or null.
CDeviceToken* FindTokenRecord(char token, std::uint32_t* index = nullptr);

// Prepares `device` for the token: 0; 34 not in the table or not a served device; 19 HID
// only and the record has no HID path; 21 a page unreadable.
std::uint32_t OpenTokenDevice(char token, CUDVDevice& device, const TokenOpen& open = {});

}  // namespace f5104
