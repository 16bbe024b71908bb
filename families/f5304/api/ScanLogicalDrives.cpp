/*
 * Finds the supported drives among the letters C to Z and describes each as a token. A first pass
 * marks letters whose inquiry data and USB IDs fit; a second reads their pages and fills the
 * entries, joining letters with equal serials into one token. Both passes retarget the single
 * device object they are given, so its earlier target is lost.
 */
#include "families/f5304/api/ScanLogicalDrives.h"

#include <array>
#include <cstring>
#include <string>

#include "sdk/commands/CommandBlock.h"
#include "sdk/services/LogicalDrives.h"

namespace f5304 {
namespace {

constexpr std::uint8_t kRemovable = 2, kFixed = 3, kCdrom = 5;
constexpr std::uint32_t kTimeoutSeconds = 10;
constexpr std::uint32_t kInquiryLength = 44;

bool Holds(const std::uint8_t* field, const char* text)
{
    return std::memcmp(field, text, std::strlen(text)) == 0;
}

std::uint16_t LE16(const std::uint8_t* page, std::size_t at)
{
    return static_cast<std::uint16_t>(page[at] | page[at + 1] << 8);
}

CDeviceToken* EntryWithSerial(std::span<CDeviceToken> made, const char* serial)
{
    for (CDeviceToken& entry : made) {
        // Compares the whole field, including bytes after the text. That works because the scan
        // zeroes its serial buffer first and copies it whole into the entry.
        if (std::memcmp(entry.serial, serial, CDeviceToken::kSerialSize) == 0) return &entry;
    }
    return nullptr;
}

}  // namespace

std::uint32_t IdentifyDrive(CUDVDevice_FPD& device, char letter)
{
    device.SetTarget(letter, kNoHandle);
    const sdkcmd::CommandBlock cdb{0x12, 0x00, 0x00, 0x00, kInquiryLength, 0x00};
    std::uint8_t inquiry[kInquiryLength] = {};
    if (const std::uint32_t sent = device.Send(cdb.data(), kDataIn, inquiry, sizeof inquiry, kTimeoutSeconds);
        sent != 0) {
        return sent;
    }
    // The eight-character markers at offset 36 end exactly at the 44 bytes requested. A drive that
    // answers without a marker gives 3, unlike a failed command, which returns its own code.
    if (Holds(inquiry + 36, "PMAP1234") || Holds(inquiry + 36, "bNAND123") || Holds(inquiry + 32, "PMAP")) return 0;
    return 3;
}

std::uint32_t MatchDeviceFilter(CUDVDevice_FPD& device, char letter, bool* match, const DeviceFilter& filter)
{
    *match = filter.pairCount == 0;
    // An empty filter accepts the drive without reading its page.
    if (filter.pairCount == 0) return 0;
    device.SetTarget(letter, kNoHandle);
    std::uint8_t page[CUDVDevice_Base::kPageSize] = {};
    if (device.ReadInfoPage(nullptr, page) != 0) return 1;
    const std::uint16_t vid = LE16(page, 8), pid = LE16(page, 10);
    // IDs are compared by their low 16 bits. No matching pair is not an error: the function
    // returns 0 and leaves match false.
    for (std::uint32_t i = 0; i < filter.pairCount && !*match; ++i) {
        *match = (filter.vendorIds[i] & 0xFFFF) == vid && (filter.productIds[i] & 0xFFFF) == pid;
    }
    return 0;
}

std::uint32_t ScanLogicalDrives(CUDVDevice_FPD& device, std::span<CDeviceToken> entries, const DeviceFilter& filter)
{
    const std::array<std::uint8_t, 26> types = services::LogicalDrives();
    std::string marked;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const std::uint8_t type = types[static_cast<std::size_t>(letter - 'A')];
        if (type != kRemovable && type != kFixed && type != kCdrom) continue;
        bool match = false;
        // The order matters: the info page is requested only from drives whose inquiry data
        // carried a marker.
        if (IdentifyDrive(device, letter) != 0 || MatchDeviceFilter(device, letter, &match, filter) != 0 || !match) {
            continue;
        }
        marked.push_back(letter);
    }
    std::uint32_t made = 0;
    for (const char letter : marked) {
        device.SetTarget(letter, kNoHandle);
        std::uint8_t page[CUDVDevice_Base::kPageSize] = {}, info[CUDVDevice_Base::kPageSize] = {};
        if (device.ReadInfoPage(nullptr, page) != 0 || device.ReadInfoPage("INFO", info) != 0) continue;
        const std::uint8_t lun = page[385];
        // The number indexes letters below, so it is checked before an entry is taken.
        if (lun >= CDeviceToken::kMaxLetters) continue;
        char serial[CDeviceToken::kSerialSize] = {};
        CUDVDevice_Base::ParseSerialNumber(page, serial);
        // When byte 16 is 0 the serial is not used for joining, and the letter gets an entry of
        // its own.
        CDeviceToken* same = page[16] != 0 ? EntryWithSerial(entries.first(made), serial) : nullptr;
        if (same != nullptr) {
            same->letters[lun] = letter;
            continue;
        }
        // Goes on instead of stopping, since a later letter may still belong to an entry already
        // made.
        if (made == entries.size()) continue;
        CDeviceToken& entry = entries[made++];
        entry.Clear();
        entry.letters[lun] = letter;
        entry.layoutCode = info[172];
        entry.u32Flag = page[397] == 11 ? 1 : 0;
        std::memcpy(entry.serial, serial, sizeof serial);
        // High byte first, unlike the IDs below: bytes 12 34 give 0x1234 here but 0x3412 through
        // LE16.
        entry.firmwareType = static_cast<std::uint16_t>(page[154] << 8 | page[155]);
        entry.vid = LE16(page, 8);
        entry.pid = LE16(page, 10);
    }
    return made;
}

}  // namespace f5304
