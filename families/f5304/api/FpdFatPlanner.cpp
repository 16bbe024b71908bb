/*
 * Works out every sector write of a FAT format as a plan and sends nothing to a device itself.
 * PlanFpdFat picks the FAT type from the sector total and hands FAT12 and FAT16 to the shared
 * planners. FAT32 goes to PlanFat32, which asks for a layout, queues tables, boot sectors and MBR,
 * and reports result 0 only once the whole plan is known to fit.
 */
#include "families/f5304/api/FpdFatPlanner.h"

#include <utility>

#include "sdk/formatter/FatBootSector.h"
#include "sdk/formatter/FatTableWriter.h"
#include "sdk/formatter/Mbr.h"

namespace f5304 {
namespace {

constexpr std::uint32_t kBootSectors = 8;  // boot sector, FSInfo, second boot sector, five zero sectors
constexpr std::uint32_t kMbrSectors = 63;  // the MBR and 62 zero sectors
constexpr formatter::DiskGeometry kMbrGeometry{63, 128};

formatter::FatPlan PlanFat32(const formatter::FormatInputs& in, std::uint8_t clusterByte,
                             const ReservedCountRule& reservedCount)
{
    formatter::FatPlan out;
    const auto f = LayOutFpdFat32(in.totalSectors, in.alignmentUnit, clusterByte, reservedCount);
    if (!f) return out;
    auto boot = formatter::BuildFat32BootSectors(*f, in.label, in.volumeId, kBootSectors);
    // Pads or cuts the buffer to the eight whole sectors that both writes below announce; bytes
    // added here are zero.
    boot.resize(std::size_t{kBootSectors} * formatter::kSectorBytes);
    const formatter::PartitionEntry entry{in.profile.fatMbrStatus, 0x0C, f->hiddenSectors, f->partSectors};

    // The MBR is queued after the tables and both boot copies, so a format that stops early has
    // not yet written the new partition entry.
    formatter::WriteFatTables(out.plan, *f, in.label, formatter::FormatPath::PlainDeviceClears, 0);
    out.plan.Write(f->hiddenSectors, kBootSectors, boot);
    out.plan.Write(f->hiddenSectors + kBootSectors, kBootSectors, std::move(boot));
    out.plan.Write(0, kMbrSectors, formatter::BuildMbrSector(entry, in.profile.fatDiskSignature, kMbrGeometry));
    // The plan is emptied here so that a refused format carries no writes a caller could still
    // send.
    if (!out.plan.WithinTarget(in.totalSectors)) {
        out.plan = {};
        return out;
    }
    out.result = 0;
    out.figures = *f;
    return out;
}

}  // namespace

formatter::FatPlan PlanFpdFat(const formatter::FormatInputs& inputs, std::uint8_t clusterByte,
                              const ReservedCountRule& reservedCount)
{
    formatter::FormatInputs in = inputs;
    in.path = formatter::FormatPath::PlainDeviceClears;
    switch (formatter::FatTypeFor(in.totalSectors)) {
        case formatter::FatType::Fat12: return formatter::PlanFat12(in);
        case formatter::FatType::Fat16: return formatter::PlanFat16(in);
        case formatter::FatType::Fat32: return PlanFat32(in, clusterByte, reservedCount);
    }
    return {};
}

}  // namespace f5304
