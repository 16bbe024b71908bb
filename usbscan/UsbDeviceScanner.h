// A snapshot of the machine's USB devices with the storage interfaces below each,
// their volumes and those volumes' drive letters. The program takes one per refresh;
// the disk-family library builds the same scanner in its own flavour.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "usbscan/ScannerRecords.h"
#include "platform/UsbTopology.h"

namespace scanner {

class UsbDeviceScanner {
public:
    enum class Flavour {
        kProgram,     // the program's: a device counts only with a letter of a disk
        kDiskFamily,  // the disk family's: also a disk without a letter; a bad uas interface is skipped
    };

    explicit UsbDeviceScanner(platform::UsbTopology& topology, Flavour flavour = Flavour::kProgram);

    // Replaces the snapshot; false when a step failed (the snapshot must not be used).
    bool Rescan();
    const std::vector<UsbAdapterRecord>& Devices() const { return devices_; }

    // The device whose interface owns the letter (any case); *volume stays null for an
    // interface's own letter.
    const UsbAdapterRecord* FindByDriveLetter(char letter, const UsbDiskRecord** disk,
                                              const UsbVolumeRecord** volume) const;
    // The first device with an interface whose ids match (0 or an empty serial: any;
    // the serial compared without regard to case), with its first interface and volume.
    const UsbAdapterRecord* FindByIds(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial,
                                      const UsbDiskRecord** disk, const UsbVolumeRecord** volume) const;

private:
    void MapDriveLetters(const platform::Topology& topology);
    void AddUsbDevice(const platform::UsbDevice& device);
    bool AddDisk(const platform::StorageLun& lun, const platform::Topology& topology);
    UsbAdapterRecord* AdapterOf(const std::string& usbDeviceId);
    void LinkDisksToAdapters();
    bool Keeps(const UsbAdapterRecord& adapter) const;

    platform::UsbTopology& topology_;
    const Flavour flavour_;
    std::map<std::string, DriveLetterRecord> letterMap_;  // by volume node
    std::vector<UsbAdapterRecord> devices_;
};

}  // namespace scanner
