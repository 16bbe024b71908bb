#include "families/f5304/api/FindHidDevice.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "families/f5304/api/TokenDriveLetters.h"
#include "sdk/commands/CUsbDeviceFinder.h"
#include "sdk/commands/DriveLetterMap.h"

namespace f5304 {
namespace {

// Positions whose drive-less ids still fit in a byte: (index + 1) x 8 + LUN.
constexpr std::uint32_t kIdPositions = 31;

bool TableReadable(const CUDVDevice_FPD& device)
{
    std::uint8_t table[65];
    return device.ReadPartitionTable(table) == 0;
}

// The letters of a device found over HID: at least one among the first four, and no LUN
// without one.
bool LettersUsable(const DriveQuery& query)
{
    bool any = false;
    for (std::size_t i = 0; i < 4; ++i) any = any || std::isalpha(query.letters[i]) != 0;
    return any && AllLettersAlphabetic(query);
}

// The entry of each device found: the first one not yet taken that was listed with its
// serial; for a device not listed, the first entry whose drive this pass did not find (a
// drive swapped for another since the listing), in walk order. Others stay unlisted.
void MatchEntries(const DiscoveredDevices& devices, std::span<CDeviceToken* const> entries, HidDevicesFound* found)
{
    std::vector<bool> taken(entries.size(), false);
    for (std::uint32_t i = 0; i < found->count; ++i) {
        found->entryOf[i] = HidDevicesFound::kUnlisted;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            if (taken[e] || entries[e] == nullptr) continue;
            if (std::memcmp(entries[e]->serial, devices.serials[i].data(), sizeof entries[e]->serial) != 0) continue;
            taken[e] = true;
            found->entryOf[i] = e;
            break;
        }
    }
    std::size_t vacant = 0;
    for (std::uint32_t i = 0; i < found->count; ++i) {
        if (found->entryOf[i] != HidDevicesFound::kUnlisted) continue;
        while (vacant < entries.size() && (taken[vacant] || entries[vacant] == nullptr)) ++vacant;
        if (vacant == entries.size()) return;
        taken[vacant] = true;
        found->entryOf[i] = vacant;
    }
}

// Device `index`'s drive-less ids for its LUNs without a letter, each letter kept at its LUN;
// a drive without any letter is numbered by position, as listed.
void NumberLuns(CDeviceToken& entry, const DriveQuery& letters, const DriveQuery& luns, std::uint32_t index)
{
    bool lettered = false;
    for (const std::uint8_t c : letters.letters) lettered = lettered || LetterOrNone(c) != 0;
    std::memset(entry.letters, 0, sizeof entry.letters);
    for (std::uint32_t j = 0; j < luns.count && j < CDeviceToken::kMaxLetters; ++j) {
        const std::uint32_t at = lettered ? luns.luns[j] : j;
        if (at >= CDeviceToken::kMaxLetters) continue;
        const char letter = lettered ? LetterOrNone(letters.letters[at]) : 0;
        entry.letters[at] = letter != 0 ? letter : static_cast<char>(DeviceTokenId(index, at));
    }
    entry.letterCount = luns.count;
}

// Device i of the pass into its listed entry and the device object; true when it answers.
bool SetUp(CUDVDevice_FPD& device, const DiscoveredDevices& devices, std::uint32_t i, CDeviceToken& entry)
{
    const UsbIdPair now = devices.deviceIds[i];
    const UsbIdPair id = now.vendorId != 0 || now.productId != 0 ? now : devices.otherModeIds[i];
    entry.vid = id.vendorId;
    entry.pid = id.productId;
    if (std::memcmp(entry.serial, devices.serials[i].data(), sizeof entry.serial) != 0) {
        // Another drive takes the entry: no letter of the one listed may lead to it.
        std::memcpy(entry.serial, devices.serials[i].data(), sizeof entry.serial);
        std::memset(entry.letters, 0, sizeof entry.letters);
        entry.letterCount = 0;
    }
    std::memcpy(entry.hidPath, devices.hidPaths[i].data(), DiscoveredDevices::kPathSize);
    entry.channelMode = devices.family[i];
    device.SetTargetPathMode(entry.hidPath, CDeviceToken::kPathSize, entry.channelMode);
    const auto letters = MapDriveLetters(entry);
    if (!letters || !LettersUsable(*letters)) return false;
    std::memcpy(entry.letters, letters->letters.data(), sizeof entry.letters);
    entry.letterCount = letters->count;
    return TableReadable(device);
}

}  // namespace

bool FindHidDevice(CUDVDevice_FPD& device, std::span<CDeviceToken* const> entries, HidDevicesFound* found)
{
    found->count = 0;
    device.CheckAccessRights(nullptr);
    if (device.GetKind() != kTargetHidPath) return false;
    DiscoveredDevices devices;
    found->count = std::min<std::uint32_t>(FindUsbDevices(&devices), DiscoveredDevices::kMaxDevices);
    MatchEntries(devices, entries, found);
    bool listed = true;
    for (std::uint32_t i = 0; i < found->count; ++i) {
        const std::size_t e = found->entryOf[i];
        if (e == HidDevicesFound::kUnlisted) listed = false;
        else if (!SetUp(device, devices, i, *entries[e])) return false;
    }
    return listed;
}

bool BindHidDevice(CUDVDevice_FPD& device, CDeviceToken& entry, std::uint32_t index)
{
    device.SetTargetPathMode(entry.hidPath, CDeviceToken::kPathSize, entry.channelMode);
    const auto letters = MapDriveLetters(entry);
    if (letters && !AllLettersAlphabetic(*letters)) {
        if (index >= kIdPositions) return false;
        DriveQuery luns = DriveQueryOf(entry);
        if (CollectDeviceLuns(&luns) != 0) return false;
        NumberLuns(entry, *letters, luns, index);
    }
    return TableReadable(device);
}

}  // namespace f5304
