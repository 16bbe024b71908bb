// The HID tunnel to the disk adapter (VID 5C2E, PID 0x6000): finds the adapters' HID
// interfaces, opens them into the process-wide handle table and carries one vendor
// command at a time: a command block report, the data in further reports, a status
// report. Everything above names an adapter by its slot in the handle table.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "families/disk/AdapterLock.h"
#include "families/disk/OrvResult.h"
#include "families/disk/SlotTable.h"
#include "families/disk/TunnelFormat.h"
#include "platform/HidDevice.h"
#include "platform/UsbTopology.h"

namespace disk {

class HidTunnel {
public:
    static constexpr unsigned kReadRoom = 320;       // what transact gives a read
    static constexpr unsigned kGatherReports = 16;   // data-in reports kept (1024 bytes)
    static constexpr unsigned kMaxDataReports = 64;  // more and the adapter is not answering sanely

    HidTunnel(platform::UsbTopology& topology, platform::HidDevices& hid, HidHandleTable& table, LastError& lastError,
              std::chrono::milliseconds reportTimeout, AdapterLocks locks = {});

    // The HID nodes of the attached adapters: HID interfaces with the adapter's IDs whose
    // USB device has them too; no other HID device is looked at. 0 or ORV_NO_DEVICE_SET.
    int Orv_enumerateDevices(std::vector<std::string>& paths);
    // Opens the node into the first free slot: the slot index; ORV_ERROR when it cannot
    // be opened or is no longer the adapter with this serial; ORV_INSUFFICIENT_SPACE
    // when all slots are taken.
    int OpenSession(const std::string& path, const std::string& serial);
    void ORV_FL_closeSession(int slot);

    // One command on a slot. With *writeLength above 0 and a buffer, sends that many
    // bytes (and raises *writeLength by 16); otherwise reads *readLength bytes into
    // buffer (a read of 256 takes the reply from its 16th byte on) and leaves the room
    // in *readLength. 0, ORV_ERROR, ORV_INSUFFICIENT_SPACE or ORV_INVALID_ARG. Under the
    // adapter's exchange lock.
    int transact(int slot, VendorCommandCode code, std::uint8_t* buffer, unsigned* readLength, unsigned* writeLength);

private:
    std::optional<std::shared_ptr<platform::HidDevice>> ORV_FL_openSession(const std::string& path,
                                                                           const std::string& serial);
    int ORV_FL_READ(platform::HidDevice& device, const VendorCdb& cdb, std::uint8_t* reply, unsigned* room,
                    unsigned* received);
    int ORV_FL_WRITE(platform::HidDevice& device, VendorCommandCode code, const VendorCdb& cdb,
                     std::span<const std::uint8_t> data);
    int WriteReport(platform::HidDevice& device, const HidReport& report);
    // In order, up to the first that fails or is cut short (a short one: 31).
    int WriteReports(platform::HidDevice& device, std::span<const std::span<const std::uint8_t>> reports);
    int ReadReport(platform::HidDevice& device, HidReport& report);

    platform::UsbTopology& topology_;
    platform::HidDevices& hid_;
    HidHandleTable& table_;
    LastError& lastError_;
    const std::chrono::milliseconds reportTimeout_;
    const AdapterLocks locks_;
};

}  // namespace disk
