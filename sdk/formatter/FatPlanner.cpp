/*
 * Turns format inputs into a checked list of sector steps for a FAT volume and writes nothing
 * itself. PlanFat picks the type from the total size; each typed planner lays the volume out,
 * builds its boot sectors and hands both to Plan, which adds the tables, the reserved region and
 * the MBR. The table steps have to be planned first, because the secure path's clear starts at
 * sector 0 and would wipe an MBR or boot sector written before it.
 */
#include "sdk/formatter/FatPlanner.h"

#include <utility>
#include <vector>

#include "sdk/formatter/FatBootSector.h"
#include "sdk/formatter/FatTableWriter.h"
#include "sdk/formatter/Mbr.h"

namespace formatter {
namespace {

constexpr std::uint32_t kMbrSectors = 32;  // the MBR and 31 zero sectors
constexpr int kSecureWriteFailed = 1;

std::uint8_t PartitionType(FatType type)
{
    switch (type) {
        case FatType::Fat12: return 0x01;
        case FatType::Fat16: return 0x06;
        case FatType::Fat32: return 0x0C;
    }
    return 0;
}

// bootSectors: what the reserved region starts with; plainReserved: how many sectors of the
// reserved region the plain writers write (the secure one writes all of it).
FatPlan Plan(const FormatInputs& in, const FatFigures& f, std::vector<std::uint8_t> bootSectors,
             std::uint32_t plainReserved)
{
    FatPlan out;
    const bool secure = in.path == FormatPath::Secure;
    // The unit is tested first because SecureClearSectors divides by it. The 64-bit size is
    // compared here, before WriteFatTables narrows it to 32 bits: a clear that fits totalSectors
    // loses nothing in that cast.
    if (secure && (in.domainUnit == 0 || SecureClearSectors(f, in.domainUnit) > in.totalSectors)) return out;
    const PartitionEntry entry{in.profile.fatMbrStatus, PartitionType(f.type), f.hiddenSectors, f.partSectors};
    std::vector<std::uint8_t> mbr = BuildMbrSector(entry, in.profile.fatDiskSignature, f.geometry.disk);

    WriteFatTables(out.plan, f, in.label, in.path, in.domainUnit);
    if (secure) {
        out.plan.Write(0, kMbrSectors, std::move(mbr), kSecureWriteFailed);
        out.plan.Write(f.hiddenSectors, f.reservedSectors, std::move(bootSectors), kSecureWriteFailed);
    } else {
        out.plan.Write(f.hiddenSectors, plainReserved, std::move(bootSectors));
        out.plan.Write(0, kMbrSectors, std::move(mbr));
    }
    // Checked on the finished plan, since rounded-up clears and fixed 64-sector writes can reach
    // further than the areas they serve. Dropping the steps leaves a refused plan empty, and
    // result still holds its kPlanRefused default.
    if (!out.plan.WithinTarget(in.totalSectors)) {
        out.plan = {};
        return out;
    }
    out.result = 0;
    out.figures = f;
    return out;
}

}  // namespace

FatPlan PlanFat(const FormatInputs& inputs)
{
    switch (FatTypeFor(inputs.totalSectors)) {
        case FatType::Fat12: return PlanFat12(inputs);
        case FatType::Fat16: return PlanFat16(inputs);
        case FatType::Fat32: return PlanFat32(inputs);
    }
    return {};
}

FatPlan PlanFat12(const FormatInputs& inputs)
{
    const auto layout = LayOutFat12(inputs.totalSectors);
    if (!layout) return {};
    auto boot = BuildFatBootSector(*layout, FatTypeLabel(FatType::Fat12), inputs.volumeId, 0);
    return Plan(inputs, *layout, std::move(boot), layout->reservedSectors);
}

FatPlan PlanFat16(const FormatInputs& inputs)
{
    const auto layout = LayOutFat16(inputs.totalSectors);
    if (!layout) return {};
    // The plain writer leaves the reserved sectors after the first two as they were.
    auto boot = BuildFatBootSector(*layout, FatTypeLabel(FatType::Fat16), inputs.volumeId,
                                   inputs.profile.fat16DriveNumber);
    // Two sectors are 1024 bytes; if boot is shorter, the step's remainder is written as zeros.
    // The secure path ignores the 2 and covers all reservedSectors.
    return Plan(inputs, *layout, std::move(boot), 2);
}

FatPlan PlanFat32(const FormatInputs& inputs)
{
    const auto layout = LayOutFat32(inputs.totalSectors, inputs.eraseUnitByte, inputs.alignmentUnit);
    if (!layout) return {};
    auto boot = BuildFat32BootSectors(*layout, FatTypeLabel(FatType::Fat32), inputs.volumeId);
    return Plan(inputs, *layout, std::move(boot), layout->reservedSectors);
}

}  // namespace formatter
