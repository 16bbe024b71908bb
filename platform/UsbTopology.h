// What is attached: USB devices, their storage LUNs with volumes and letters, and
// their HID interfaces, as one snapshot. Everything a device reports (lengths,
// indexes, strings) is checked before it gets into a snapshot.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct UsbDevice {
    std::string id;        // stable while attached: the port path ("1-2.3"), or the emulator's id
    std::string parentId;  // the hub it hangs on; empty at a root port
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serial;  // serial-number string; empty when the device has none
    std::string manufacturer;
    std::string product;
    bool isHub = false;
    // wMaxPacketSize of each endpoint (pipe) of the active configuration, endpoint 0 not
    // counted, in descriptor order; empty when they cannot be read.
    std::vector<std::uint16_t> pipeMaxPacketSizes;
};

struct StorageLun {
    std::string id;           // unique in the snapshot
    std::string usbDeviceId;  // the USB device it belongs to
    unsigned lun = 0;
    int scsiType = 0;     // peripheral type: 0 disk, 5 CD-ROM
    std::string driver;   // "usb-storage" or "uas"
    std::string sgNode;   // the pass-through target for ScsiPassThrough
    std::string blockNode;  // the block node; in the emulator the LUN's image file
    bool removable = false;
    std::string vendor, model, revision;  // INQUIRY texts, trimmed
    std::uint64_t sectors = 0;
    unsigned sectorSize = 0;
};

struct Volume {
    std::string lunId;
    std::string node;       // the partition, or the whole LUN for partition 0
    unsigned partition = 0;
    std::string mountPoint;  // empty when not mounted
    char letter = '\0';      // from the machine's letter table; '\0' when it has none
    int driveType = 0;       // 2 removable, 3 fixed, 5 CD-ROM
};

struct HidInterface {
    std::string usbDeviceId;
    std::string node;  // what HidDevices::Open takes (/dev/hidrawN)
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serial;
    // Report lengths as Windows gives them: the longest report of each kind plus the ID byte.
    unsigned inputReportLength = 0;
    unsigned outputReportLength = 0;
    unsigned featureReportLength = 0;
    std::uint16_t usagePage = 0;  // of the top-level collection
    std::uint16_t usage = 0;
};

struct Topology {
    std::vector<UsbDevice> devices;  // parents before children
    std::vector<StorageLun> luns;
    std::vector<Volume> volumes;
    std::vector<HidInterface> hids;
};

class UsbTopology {
public:
    virtual ~UsbTopology() = default;

    // A fresh snapshot; volumes carry their letters. 0 or a WinError code.
    virtual int Snapshot(Topology& out) = 0;
    // A snapshot for what only a plug, an unplug or a re-enumeration changes: the devices,
    // their LUNs and volumes, the letters and drive types. A backend told of those events
    // may hand out its last snapshot again; partition starts, sizes or mounts need Snapshot.
    virtual int LetterSnapshot(Topology& out) { return Snapshot(out); }
    // String descriptor `index` of a device, decoded from UTF-16LE (0 or a WinError code).
    virtual int GetStringDescriptor(const std::string& usbDeviceId, std::uint8_t index, std::string& out) = 0;
    // Asks for these string descriptors in order (a mode-switch knock); answers are ignored.
    virtual int ModeSwitchKnock(const std::string& usbDeviceId, const std::vector<std::uint8_t>& indexes) = 0;
    // Resets the device so that it enumerates again.
    virtual int Reenumerate(const std::string& usbDeviceId) = 0;
};

// The maker's vendor ID and the product IDs the system serves.
inline constexpr std::uint16_t kVardexVendorId = 0x5C2E;
inline constexpr std::array<std::uint16_t, 5> kAdmittedProducts{0x3100, 0x3111, 0x5104, 0x5304, 0x6000};
bool IsAdmittedProduct(std::uint16_t vendorId, std::uint16_t productId);

// Products the 3100 library also drives, though the scan does not list them.
inline constexpr std::array<std::uint16_t, 2> kVendorCommandProducts{0x3200, 0x9901};

// Whether vendor commands and HID opens may go to the device: an admitted product or one
// of kVendorCommandProducts, also in its other USB mode (product ID 0xE000 plus the low 12
// bits).
inline bool MayReceiveVendorCommands(std::uint16_t vendorId, std::uint16_t productId)
{
    if (vendorId != kVardexVendorId) return false;
    const auto same = [productId](std::uint16_t p) {
        return p == productId || ((productId & 0xF000) == 0xE000 && (p & 0x0FFF) == (productId & 0x0FFF));
    };
    for (const std::uint16_t p : kAdmittedProducts) {
        if (same(p)) return true;
    }
    for (const std::uint16_t p : kVendorCommandProducts) {
        if (same(p)) return true;
    }
    return false;
}

}  // namespace platform
