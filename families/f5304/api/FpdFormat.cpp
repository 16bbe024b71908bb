/*
 * Formats a volume on the drive as FAT or exFAT. ReformatVolume collects label, volume ID, profile
 * and, for FAT32, values from the device, has the whole plan computed, and only then opens a sink
 * and writes. FormatExFat instead hands the work to CMyExFat. Both take the same profile and use
 * the low 8 bits of area.
 */
#include "families/f5304/api/FpdFormat.h"

#include "families/f5304/api/Fat32ReservedCount.h"
#include "families/f5304/api/FpdFatPlanner.h"
#include "families/f5304/api/FpdFormatProfile.h"
#include "sdk/formatter/CMyExFat.h"
#include "sdk/formatter/DevicePages.h"
#include "sdk/formatter/DeviceSinks.h"
#include "sdk/formatter/PlanWriter.h"
#include "sdk/formatter/VolumeId.h"

namespace f5304 {
namespace {

constexpr std::size_t kClusterByte = 280;  // of the untagged page

}  // namespace

std::uint32_t ReformatVolume(CUDVDevice_FPD& device, std::uint32_t totalSectors, std::uint32_t area,
                             const char* label)
{
    formatter::FormatInputs inputs;
    inputs.totalSectors = totalSectors;
    inputs.label = formatter::VolumeLabel::FromText(label);
    inputs.volumeId = formatter::NewFatVolumeId();
    inputs.profile = FpdFormatProfile();
    std::uint8_t clusterByte = 0;
    // Only FAT32 uses the alignment unit and the cluster byte, so smaller totals skip both page
    // reads and clusterByte stays 0.
    if (formatter::FatTypeFor(totalSectors) == formatter::FatType::Fat32) {
        inputs.alignmentUnit =
            FpdRdAlignmentUnit(formatter::ReadDevicePage(device, "RD").data(), formatter::RdPageBytes(device));
        clusterByte = formatter::ReadDevicePage(device, nullptr)[kClusterByte];
    }
    // Holds the device by reference and is called while the plan is being computed, because the
    // reserved count depends on the FAT size, partition start and cluster size found there.
    const auto reservedCount = [&device](std::uint32_t fat, std::uint32_t hidden, std::uint32_t spc) {
        return device.GetFat32ReservedCount(fat, hidden, spc);
    };
    const formatter::FatPlan planned = PlanFpdFat(inputs, clusterByte, reservedCount);
    // A refusal leaves before the sink exists, so no sector has been written.
    if (planned.result != 0) return static_cast<std::uint32_t>(planned.result);
    formatter::VendorSink sink(device, static_cast<std::uint8_t>(area));
    return static_cast<std::uint32_t>(formatter::WritePlan(planned.plan, sink));
}

std::uint32_t CUDVDevice_FPD::FormatExFat(std::uint32_t totalSectors, std::uint32_t area, const char* label)
{
    if (totalSectors == 0) return 1;
    const std::uint32_t unit = formatter::ReadRdAlignmentUnit(*this);
    formatter::CMyExFat volume(*this, static_cast<std::uint8_t>(area));
    return static_cast<std::uint32_t>(
        volume.Format(totalSectors, formatter::VolumeLabel::FromText(label), unit, FpdFormatProfile()));
}

}  // namespace f5304
