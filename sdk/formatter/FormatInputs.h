// What a format is planned from: plain values that the entry points read from the device
// (or that a test or the image writer gives), so that the planner itself touches nothing.
#pragma once

#include <cstdint>

#include "sdk/formatter/AlignmentShift.h"
#include "sdk/formatter/Mbr.h"
#include "sdk/formatter/VolumeLabel.h"

namespace formatter {

// How the sectors reach the drive; it decides how FAT zero areas are made and what a
// failing step returns.
enum class FormatPath : std::uint8_t {
    Plain,              // vendor sector writes; zero areas are written
    PlainDeviceClears,  // vendor sector writes; the controller clears FAT zero areas (U32 flag)
    Secure,             // the secure channel: the domain is cleared in whole domain units
};

// What a family's formatter does differently; the defaults are the flash SDK's.
struct FormatProfile {
    std::uint8_t fatMbrStatus = 0x80;
    std::uint32_t fatDiskSignature = kDiskSignature;
    std::uint8_t fat16DriveNumber = 0;
    ShiftRule exFatShift = AlignmentShift;
};

struct FormatInputs {
    std::uint32_t totalSectors = 0;  // the target's size, sector 0 to the end
    VolumeLabel label;
    // Sectors: exFAT aligns its data area to it (the domain unit on the secure path, the "RD"
    // page's unit on the plain one); FAT32 its first cluster after the root (the "RD" unit).
    // 0: none.
    std::uint32_t alignmentUnit = 0;
    std::uint8_t eraseUnitByte = 0;  // byte 396 of the untagged information page; 0 when unread
    std::uint32_t volumeId = 0;      // FAT's BS_VolID
    FormatPath path = FormatPath::Plain;
    std::uint32_t domainUnit = 0;  // Secure: sectors per clear unit
    FormatProfile profile;
};

// The result of every planner: 0 with the plan, or 1 with an empty plan when the target
// cannot hold the volume (or the secure path lacks its domain unit).
inline constexpr int kPlanRefused = 1;

}  // namespace formatter
