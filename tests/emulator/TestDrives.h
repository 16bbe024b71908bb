// What the emulator tests look up in a topology, and the CDBs they send.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/UsbTopology.h"

namespace emutest {

// Finds the parts of a topology snapshot that belong to a drive, and builds the CDBs the tests
// send. A lookup starts from a serial such as these, goes through the device's id to its LUN or
// HID interface, and from the LUN's id to its volume.
inline constexpr const char* k3100 = "VDX3100A00000001";
inline constexpr const char* k3111 = "VDX3111A00000001";
inline constexpr const char* k5104 = "VDX5104A00000001";
inline constexpr const char* k5304 = "VDX5304A00000001";
inline constexpr const char* k6000 = "VDX6000A00000001";

// The result points into t, so the topology must outlive it; a temporary would leave the pointer
// dangling.
inline const platform::UsbDevice* FindDevice(const platform::Topology& t, const std::string& serial)
{
    for (const auto& d : t.devices) {
        if (d.serial == serial) return &d;
    }
    return nullptr;
}

// The drive's LUN of that SCSI type (0 disk, 5 CD-ROM).
inline const platform::StorageLun* FindLun(const platform::Topology& t, const std::string& serial, int type)
{
    // An unknown serial leaves d null, which the test in the loop turns into a null result. The
    // first matching LUN wins.
    const platform::UsbDevice* d = FindDevice(t, serial);
    for (const auto& l : t.luns) {
        if (d && l.usbDeviceId == d->id && l.scsiType == type) return &l;
    }
    return nullptr;
}

// Takes the id of a LUN, as found in the same or another snapshot, and not a serial.
inline const platform::Volume* FindVolume(const platform::Topology& t, const std::string& lunId)
{
    for (const auto& v : t.volumes) {
        if (v.lunId == lunId) return &v;
    }
    return nullptr;
}

inline const platform::HidInterface* FindHid(const platform::Topology& t, const std::string& serial)
{
    const platform::UsbDevice* d = FindDevice(t, serial);
    for (const auto& h : t.hids) {
        if (d && h.usbDeviceId == d->id) return &h;
    }
    return nullptr;
}

// The length is a single byte, so at most 255 bytes can be asked for. The page code only has
// meaning with vpd set.
inline std::vector<std::uint8_t> Inquiry(std::uint8_t length, bool vpd = false, std::uint8_t page = 0)
{
    return {0x12, static_cast<std::uint8_t>(vpd ? 1 : 0), page, 0, length, 0};
}

// READ(10) or WRITE(10).
inline std::vector<std::uint8_t> Rw10(std::uint8_t opcode, std::uint32_t lba, std::uint16_t count)
{
    // Address and count go high byte first: address 1000 is 00 00 03 E8 and a count of 8 is 00 08.
    return {opcode,
            0,
            static_cast<std::uint8_t>(lba >> 24),
            static_cast<std::uint8_t>(lba >> 16),
            static_cast<std::uint8_t>(lba >> 8),
            static_cast<std::uint8_t>(lba),
            0,
            static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count),
            0};
}

inline const std::vector<std::uint8_t> kTestUnitReady = {0, 0, 0, 0, 0, 0};
// Byte 4 is the allocation length; 18 matches the sense buffers the tests pass.
inline const std::vector<std::uint8_t> kRequestSense = {0x03, 0, 0, 0, 18, 0};
inline const std::vector<std::uint8_t> kReadCapacity = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace emutest
