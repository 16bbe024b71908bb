/*
 * Formats a FAT or exFAT volume and supplies the wait and the refresh that go around it, where a
 * HID path gets a plain pause and a refresh flag of 0 while other paths get a readiness poll and a
 * flag of 1.
 */
#include "families/f5104/api/PartitionFormat.h"

#include <array>
#include <cstring>

#include "families/f5104/api/PartitionSteps.h"

namespace f5104 {
namespace {

constexpr std::size_t kLabelChars = 11;
constexpr std::uint32_t kFormatFailed = 81;

}  // namespace

std::uint32_t FormatPartition(const CUDVDevice& device, std::uint32_t sectors, std::uint8_t lun, const char* label,
                              bool exFat)
{
    // Zeroed and one byte longer than the copy limit, so a label of 11 or more characters still
    // ends in a null.
    std::array<char, kLabelChars + 1> copy{};
    if (label != nullptr) std::strncpy(copy.data(), label, kLabelChars);
    const std::uint32_t formatted =
        exFat ? device.FormatExFat(sectors, lun, copy.data()) : device.FormatFat(sectors, lun, copy.data());
    return formatted == 0 ? 0 : kFormatFailed;
}

void WaitForUnit(CUDVDevice& device, std::chrono::milliseconds hidPause)
{
    if (OnHidPath(device)) {
        device.timer.Wait(hidPause);
        return;
    }
    std::uint8_t sense[18] = {};
    device.WaitUnitReady(1, sense, sizeof sense, 10, 200);
}

void RefreshAfterChange(const CUDVDevice& device, std::uint8_t partition)
{
    device.RefreshPartition(partition, OnHidPath(device) ? 0 : 1);
}

}  // namespace f5104
