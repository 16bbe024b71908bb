// The bank file: the drives an emulator run plays (JSON, see README.md in this folder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace emulator {

// String descriptors by index, as whole descriptors (bLength, type 3, UTF-16LE).
using StringTable = std::map<std::uint8_t, std::vector<std::uint8_t>>;

struct BankLun {
    unsigned number = 0;  // the LUN number reported (default: its position)
    int scsiType = 0;     // 0 disk, 5 CD-ROM
    bool removable = true;
    std::string letter;   // "" or one character, passed on as the bank gives it
    std::string vendor, model, revision;     // INQUIRY texts
    std::vector<std::uint8_t> inquiryTail;  // INQUIRY bytes from offset 36 on
    std::uint64_t sectors = 0;              // 0 for a CD: the size of its image
    unsigned sectorSize = 512;
    std::filesystem::path image;            // a CD's first contents (ISO 9660)

    int DriveType() const { return scsiType == 5 ? 5 : removable ? 2 : 3; }
};

struct BankHid {
    unsigned inputLength = 65, outputLength = 65, featureLength = 0;
    std::uint16_t usagePage = 0xFF00, usage = 1;
    StringTable strings;
};

struct BankDrive {
    std::string serial;
    std::uint16_t vendorId = 0x5C2E, productId = 0;
    std::string manufacturer, product;
    std::string family;  // the firmware model; empty: the shared parts only
    std::string driver = "usb-storage";
    bool plugged = true;
    StringTable strings;  // 0 (languages), 1 manufacturer, 2 product and 3 serial unless given
    std::vector<BankLun> luns;
    std::optional<BankHid> hid;
    // wMaxPacketSize of each pipe (endpoint of the active configuration, endpoint 0 not
    // counted): two high-speed bulk pipes unless the bank says otherwise.
    std::vector<std::uint16_t> pipes{512, 512};
    nlohmann::json model;  // handed to the firmware model as it is
};

struct Bank {
    std::vector<BankDrive> drives;
};

// Reads and checks a bank; relative image paths are taken from dataDir. Nothing, with
// *error set, when the file cannot be read or a drive cannot be played.
std::optional<Bank> LoadBank(const std::filesystem::path& file, const std::filesystem::path& dataDir,
                             std::string* error);

// A string descriptor holding the ASCII text.
std::vector<std::uint8_t> StringDescriptorOf(const std::string& text);

}  // namespace emulator
