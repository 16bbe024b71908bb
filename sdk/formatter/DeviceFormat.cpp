/*
 * Checks a format request, gathers what the planner needs from the device's pages and replays the
 * finished plan on the drive. exFAT goes through CMyExFat, which plans and writes in one call; FAT
 * goes through FatInputs, PlanFat and Replay with a sink built here. Requests that fail the
 * argument checks are refused before a page is read or a plan made, and the sinks live only for
 * the one call.
 */
#include "sdk/formatter/DeviceFormat.h"

#include <array>

#include "sdk/formatter/CMyExFat.h"
#include "sdk/formatter/DevicePages.h"
#include "sdk/formatter/DeviceSinks.h"
#include "sdk/formatter/FatLayout.h"
#include "sdk/formatter/FatPlanner.h"
#include "sdk/formatter/PlanWriter.h"
#include "sdk/formatter/VolumeId.h"
#include "sdk/services/CUDVDevice_U32.h"

namespace formatter {
namespace {

constexpr std::size_t kEraseUnitByte = 396;
constexpr std::uint16_t kLargestAccessUnit = 64;

bool TargetKindKnown(const CUDVDevice_Base& device)
{
    const std::uint8_t kind = device.GetKind();
    // The comparison relies on the target kinds being numbered in one run from kTargetLetter to
    // kTargetIndex.
    return kind >= kTargetLetter && kind <= kTargetIndex;
}

bool SecureArgumentsGiven(const std::uint8_t* session, SecureFormatUnits units)
{
    // domainUnit is left out because exFAT takes it as an alignment unit, where 0 is allowed.
    return session != nullptr && units.accessUnit != 0 && units.accessUnit <= kLargestAccessUnit;
}

// FAT32 sizes its clusters by the erase unit and aligns its first data cluster to the "RD"
// unit; FAT12 and FAT16 read neither page.
FormatInputs FatInputs(const CUDVDevice_Base& device, std::uint32_t totalSectors, const char* label, FormatPath path)
{
    FormatInputs inputs;
    inputs.totalSectors = totalSectors;
    inputs.label = VolumeLabel::FromText(label);
    inputs.volumeId = NewFatVolumeId();
    inputs.path = path;
    if (FatTypeFor(totalSectors) == FatType::Fat32) {
        inputs.alignmentUnit = ReadRdAlignmentUnit(device);
        // A failed read gives 0 here, which means a 4-sector erase unit; the layout's own starting
        // minimum for the cluster size then decides.
        inputs.eraseUnitByte = ReadDevicePage(device, nullptr)[kEraseUnitByte];
    }
    return inputs;
}

std::uint32_t Replay(const FatPlan& planned, SectorSink& sink)
{
    // A refused plan ends here, before the sink gets a command.
    if (planned.result != 0) return static_cast<std::uint32_t>(planned.result);
    return static_cast<std::uint32_t>(WritePlan(planned.plan, sink));
}

}  // namespace

std::uint32_t FormatExFatPlain(const CUDVDevice_Base& device, std::uint32_t totalSectors, std::uint32_t area,
                               const char* label)
{
    if (!TargetKindKnown(device)) return kPlanRefused;
    const std::uint32_t unit = ReadRdAlignmentUnit(device);
    CMyExFat volume(device, static_cast<std::uint8_t>(area));
    return static_cast<std::uint32_t>(volume.Format(totalSectors, VolumeLabel::FromText(label), unit));
}

std::uint32_t FormatFatPlain(const CUDVDevice_Base& device, std::uint32_t totalSectors, std::uint32_t area,
                             const char* label)
{
    if (!TargetKindKnown(device)) return kPlanRefused;
    const FormatPath path = device.u32Flag != 0 ? FormatPath::PlainDeviceClears : FormatPath::Plain;
    VendorSink sink(device, static_cast<std::uint8_t>(area));
    return Replay(PlanFat(FatInputs(device, totalSectors, label, path)), sink);
}

std::uint32_t FormatExFatSecure(const CUDVDevice_U32& device, std::uint8_t* session, std::uint32_t totalSectors,
                                const char* label, SecureFormatUnits units)
{
    if (!SecureArgumentsGiven(session, units)) return kPlanRefused;
    CMyExFat volume(device, session, units.accessUnit);
    // The domain unit doubles as the alignment unit, so the "RD" page is not read on this path.
    return static_cast<std::uint32_t>(volume.Format(totalSectors, VolumeLabel::FromText(label), units.domainUnit));
}

std::uint32_t FormatFatSecure(const CUDVDevice_U32& device, std::uint8_t* session, std::uint32_t totalSectors,
                              const char* label, SecureFormatUnits units)
{
    if (!SecureArgumentsGiven(session, units)) return kPlanRefused;
    FormatInputs inputs = FatInputs(device, totalSectors, label, FormatPath::Secure);
    // The planner and the sink must get the same domain unit, as the planned clears are sent in
    // whole units of it.
    inputs.domainUnit = units.domainUnit;
    SecureSink sink(device, session, units.accessUnit, units.domainUnit);
    return Replay(PlanFat(inputs), sink);
}

}  // namespace formatter
