// Listing the fingerprint drives by drive letter, where SCSI pass-through is allowed: every
// removable, fixed or CD-ROM drive C to Z that identifies as the controller and passes the
// VID/PID filter, grouped into one token entry per device by its serial.
#pragma once

#include <cstdint>
#include <span>

#include "families/f5304/api/CUDVDevice_FPD.h"
#include "sdk/services/CDeviceToken.h"
#include "sdk/services/DeviceFilter.h"

namespace f5304 {

// INQUIRY's signature of the controller: bytes 36-43 "PMAP1234" or "bNAND123", or bytes
// 32-35 "PMAP". 0 accepted; 3 another drive; else the INQUIRY's send result. Nothing else is
// sent to the drive.
std::uint32_t IdentifyDrive(CUDVDevice_FPD& device, char letter);

// With pairs in the filter, the untagged page's VID (bytes 8-9) and PID (10-11),
// little-endian, must be one of them; without, every drive matches. 0, or 1 when the page
// cannot be read.
std::uint32_t MatchDeviceFilter(CUDVDevice_FPD& device, char letter, bool* match, const DeviceFilter& filter);

// The entries made, from entries[0] on, cleared first: the letters at their LUN index
// (untagged byte 385), the layout code ("INFO" byte 172), the U32 flag, the serial, the
// firmware type, VID and PID. Letters of one serial share an entry (an empty serial never
// does); a letter whose pages cannot be read, or whose LUN index is beyond 7, is left out,
// and so are devices beyond the entries given. The device ends aimed at the last letter read.
std::uint32_t ScanLogicalDrives(CUDVDevice_FPD& device, std::span<CDeviceToken> entries, const DeviceFilter& filter);

}  // namespace f5304
