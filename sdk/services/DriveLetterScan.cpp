// The machine's drives of this family, found by letter and merged into devices by serial.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "sdk/services/CUDVDevice_Base.h"
#include "sdk/services/LogicalDrives.h"

namespace {

// Callers' record arrays need this many entries. The list methods clear and copy kScanBlockSize
// bytes of a vector this long, so that size must not exceed 32 records.
constexpr std::uint32_t kMaxDevices = 32;
// These are the Windows drive type numbers for removable and CD-ROM drives.
constexpr std::uint32_t kDriveRemovable = 2;
constexpr std::uint32_t kDriveCdrom = 5;

struct ScannedDrive {
    char letter;
    std::uint8_t defaultPage[CUDVDevice_Base::kPageSize];
    std::uint8_t infoPage[CUDVDevice_Base::kPageSize];
};

// The kept letters C-Z in order, each with its two pages: removable or CD-ROM drives that
// identify as this family and pass the filter; a drive whose pages cannot be read is left out.
std::vector<ScannedDrive> ScanDrives(const DeviceFilter& f)
{
    const std::array<std::uint8_t, 26> types = services::LogicalDrives();
    std::vector<ScannedDrive> drives;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const std::uint32_t type = types[static_cast<std::size_t>(letter - 'A')];
        // The type test comes first, so no identification is attempted on letters of other drive
        // types.
        if (type != kDriveRemovable && type != kDriveCdrom) continue;
        if (CUDVDevice_Base::IdentifyController(letter, f.prefix, f.prefixLength) != 0) continue;
        std::uint8_t match = 0;
        if (CUDVDevice_Base::MatchDeviceFilter(letter, &match, f.controllerIds, f.controllerIdCount, f.firmwareTypes,
                                               f.firmwareTypeCount, f.layoutCodes, f.layoutCodeCount, f.prefix,
                                               f.prefixLength, f.vendorIds, f.productIds, f.pairCount) != 0 ||
            match == 0) {
            continue;
        }
        ScannedDrive drive{letter, {}, {}};
        const CSCSICommander commander(letter, kNoHandle);
        if (commander.ReadInfoPage(nullptr, drive.defaultPage) != 0) continue;
        if (commander.ReadInfoPage("INFO", drive.infoPage) != 0) continue;
        drives.push_back(drive);
    }
    return drives;
}

// The 128-byte serial of a drive's default page (zeros when it carries none).
std::array<char, 128> SerialOf(const ScannedDrive& drive)
{
    // The zero fill is needed because ParseSerialNumber writes nothing for a page without a
    // serial, and because the scans compare all 128 bytes, including those after the NUL.
    std::array<char, 128> serial{};
    CUDVDevice_Base::ParseSerialNumber(drive.defaultPage, serial.data());
    return serial;
}

}  // namespace

// The caller must pass 32 zeroed records: just the letters, layout code and flag of found devices
// are written, and unused letter slots are expected to be 0.
std::uint32_t CUDVDevice_Base::ScanDriveLetters(DOV32ScanRecord* records, const DeviceFilter& filter)
{
    if (records == nullptr) return 0;
    std::vector<std::array<char, 128>> serials;
    for (const ScannedDrive& drive : ScanDrives(filter)) {
        const std::uint8_t lun = drive.defaultPage[385];
        // The LUN comes from the device and is used as an index, so a value beyond the letters
        // array is dropped before it can write outside the record.
        if (lun >= sizeof records[0].letters) continue;
        const std::array<char, 128> serial = SerialOf(drive);
        const auto same = std::find(serials.begin(), serials.end(), serial);
        if (same != serials.end()) {
            // serials and records grow in step, so the position of the serial is the index of its
            // record. A second drive with the same LUN replaces the earlier letter.
            records[same - serials.begin()].letters[lun] = drive.letter;
            continue;
        }
        // Going on instead of stopping lets later letters still join one of the 32 devices already
        // found.
        if (serials.size() == kMaxDevices) continue;
        DOV32ScanRecord& device = records[serials.size()];
        device.letters[lun] = drive.letter;
        device.layoutCode = drive.infoPage[172];
        device.u32Flag = drive.defaultPage[397] == 11 ? 1 : 0;
        serials.push_back(serial);
    }
    return static_cast<std::uint32_t>(serials.size());
}

// Works like ScanDriveLetters on an array of record pointers, which needs 32 entries or a null
// entry that ends it. Returns the number of records filled.
std::uint32_t CUDVDevice_Base::ScanDriveLettersToRecords(CDeviceToken* const* records, const DeviceFilter& filter)
{
    if (records == nullptr) return 0;
    std::uint32_t count = 0;
    for (const ScannedDrive& drive : ScanDrives(filter)) {
        const std::uint8_t lun = drive.defaultPage[385];
        if (lun >= CDeviceToken::kMaxLetters) continue;
        const std::array<char, 128> serial = SerialOf(drive);
        CDeviceToken* same = nullptr;
        // A drive without a serial gets a record of its own, because the zero-filled serials of
        // two such drives would compare equal.
        if (drive.defaultPage[16] != 0) {
            for (std::uint32_t i = 0; i < count && same == nullptr; ++i) {
                if (std::memcmp(records[i]->serial, serial.data(), serial.size()) == 0) same = records[i];
            }
        }
        if (same != nullptr) {
            same->letters[lun] = drive.letter;
            continue;
        }
        // At a null entry count no longer advances, so no further device is added, but later
        // drives can still join the records before it.
        if (count == kMaxDevices || records[count] == nullptr) continue;
        CDeviceToken& device = *records[count++];
        // The record belongs to the caller and may hold an earlier scan, so it is cleared before
        // its fields are set.
        device.Clear();
        device.letters[lun] = drive.letter;
        device.layoutCode = drive.infoPage[172];
        device.u32Flag = drive.defaultPage[397] == 11 ? 1 : 0;
        std::memcpy(device.serial, serial.data(), serial.size());
        device.firmwareType = static_cast<std::uint16_t>(drive.defaultPage[154] << 8 | drive.defaultPage[155]);
    }
    return count;
}

std::uint32_t CUDVDevice_Base::ListDeviceRecords(std::uint8_t* block, const DeviceFilter& filter)
{
    if (block == nullptr) return 0;
    std::vector<DOV32ScanRecord> records(kMaxDevices);
    std::memset(records.data(), 0, kScanBlockSize);
    const std::uint32_t count = ScanDriveLetters(records.data(), filter);
    // The block is left untouched when nothing is found. Otherwise the whole block is copied, with
    // zeros behind the last device.
    if (count > 0) std::memcpy(block, records.data(), kScanBlockSize);
    return count;
}

std::uint32_t CUDVDevice_Base::ListDevicesByLetter(CDeviceToken* const* records, const DeviceFilter& filter)
{
    return ScanDriveLettersToRecords(records, filter);
}

std::uint32_t CUDVDevice_Base::ListDevicesByLetterFwd(CDeviceToken* const* records, const DeviceFilter& filter)
{
    return ListDevicesByLetter(records, filter);
}

// Writes each device's letters in LUN order, a NUL after each group and one more at the end: a
// device on D and E and another on F give D E 0 F 0 0, six characters. Returns the device count, 0
// without touching the outputs when there is none, or -32768 when letters is null or too small.
int CUDVDevice_Base::ListDriveLetterGroups(char* letters, std::uint32_t size, std::uint32_t* layoutCodes,
                                           std::uint8_t* flags, const DeviceFilter& filter)
{
    std::vector<DOV32ScanRecord> records(kMaxDevices);
    std::memset(records.data(), 0, kScanBlockSize);
    const std::uint32_t count = ScanDriveLetters(records.data(), filter);
    if (count == 0) return 0;
    std::vector<char> groups;
    for (std::uint32_t i = 0; i < count; ++i) {
        for (const char letter : records[i].letters) {
            if (letter != 0) groups.push_back(letter);
        }
        groups.push_back(0);
    }
    groups.push_back(0);
    // This test precedes all output, so a refused call leaves the code and flag arrays unwritten
    // too. Those arrays need one entry for each device.
    if (letters == nullptr || groups.size() > size) return -32768;
    std::memcpy(letters, groups.data(), groups.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        if (layoutCodes != nullptr) layoutCodes[i] = records[i].layoutCode;
        if (flags != nullptr) flags[i] = records[i].u32Flag;
    }
    return static_cast<int>(count);
}

// Returns 2 for a character that is not a letter, before looking at type, and 1 for a null type. A
// table entry of 0 is reported as 1, the Windows number for a missing root directory.
std::uint32_t CUDVDevice_Base::GetDriveTypeOfLetter(char letter, std::uint32_t* type)
{
    if (std::isalpha(static_cast<unsigned char>(letter)) == 0) return 2;
    if (type == nullptr) return 1;
    const std::uint8_t found =
        services::LogicalDrives()[static_cast<std::size_t>(std::toupper(static_cast<unsigned char>(letter)) - 'A')];
    *type = found != 0 ? found : 1;
    return 0;
}

// The drive table is read once for the whole string. A character that is not a letter gets type 0
// and does not fail the call, while a letter whose entry is 0 gets 1. Null pointers are accepted
// when n is 0.
std::uint32_t CUDVDevice_Base::GetDriveTypes(const char* letters, std::uint32_t n, std::uint32_t* types)
{
    if ((letters == nullptr || types == nullptr) && n != 0) return 1;
    const std::array<std::uint8_t, 26> drives = services::LogicalDrives();
    for (std::uint32_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(letters[i]);
        if (std::isalpha(c) == 0) {
            types[i] = 0;
            continue;
        }
        const std::uint8_t found = drives[static_cast<std::size_t>(std::toupper(c) - 'A')];
        types[i] = found != 0 ? found : 1;
    }
    return 0;
}
