#include "families/f5304/api/FindHidDevice.h"

#include <cctype>
#include <cstring>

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

}  // namespace

bool FindHidDevice(CUDVDevice_FPD& device, std::span<CDeviceToken* const> entries, std::uint32_t* count)
{
    *count = 0;
    device.CheckAccessRights(nullptr);
    if (device.GetKind() != kTargetHidPath) return false;
    DiscoveredDevices found;
    *count = FindUsbDevices(&found);
    for (std::uint32_t i = 0; i < *count; ++i) {
        if (i >= entries.size() || entries[i] == nullptr) return false;
        CDeviceToken& entry = *entries[i];
        const UsbIdPair now = found.deviceIds[i], other = found.otherModeIds[i];
        entry.vid = now.vendorId != 0 ? now.vendorId : other.vendorId;
        entry.pid = now.productId != 0 ? now.productId : other.productId;
        std::memcpy(entry.serial, found.serials[i].data(), sizeof entry.serial);
        std::memcpy(entry.hidPath, found.hidPaths[i].data(), DiscoveredDevices::kPathSize);
        entry.channelMode = found.family[i];
        device.SetTargetPathMode(entry.hidPath, CDeviceToken::kPathSize, entry.channelMode);
        const auto letters = MapDriveLetters(entry);
        if (!letters || !LettersUsable(*letters)) return false;
        std::memcpy(entry.letters, letters->letters.data(), sizeof entry.letters);
        entry.letterCount = letters->count;
        if (!TableReadable(device)) return false;
    }
    return true;
}

bool BindHidDevice(CUDVDevice_FPD& device, CDeviceToken& entry, std::uint32_t index)
{
    device.SetTargetPathMode(entry.hidPath, CDeviceToken::kPathSize, entry.channelMode);
    const auto letters = MapDriveLetters(entry);
    if (letters && !AllLettersAlphabetic(*letters)) {
        if (index >= kIdPositions) return false;
        DriveQuery luns = DriveQueryOf(entry);
        if (CollectDeviceLuns(&luns) != 0) return false;
        std::memset(entry.letters, 0, sizeof entry.letters);
        for (std::uint32_t j = 0; j < luns.count && j < CDeviceToken::kMaxLetters; ++j) {
            entry.letters[j] = static_cast<char>(DeviceTokenId(index, j));
        }
        entry.letterCount = luns.count;
    }
    return TableReadable(device);
}

}  // namespace f5304
