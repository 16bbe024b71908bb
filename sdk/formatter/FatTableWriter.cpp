/*
 * Adds the steps that create both FAT copies and the root directory to a plan. The first bytes of
 * each area are prepared once, then the path decides how the zeros around them come about: written
 * out, cleared area by area, or covered by one clear from sector 0. Where clears are used, they
 * have to precede the writes, and the writes run from the first copy to the root.
 */
#include "sdk/formatter/FatTableWriter.h"

#include <algorithm>
#include <vector>

#include "sdk/formatter/RoundUp.h"

namespace formatter {
namespace {

constexpr std::uint32_t kPiece = 64;  // sectors of one write
constexpr int kSecureClearFailed = 1;
constexpr int kSecureFatFailed = 2;
constexpr int kSecureRootFailed = 3;

// sectors rounded up to whole pieces.
std::uint32_t InPieces(std::uint32_t sectors)
{
    // 65 sectors become 128, 64 stay 64, and 0 stays 0, for which Clear adds no step.
    return static_cast<std::uint32_t>(RoundUp(sectors, kPiece));
}

// The first two entries are packed at the type's width: two of 12 bits fill 3 bytes, two of 16
// bits fill 4. FAT32 has three 4-byte entries, the third ending the chain at cluster 2.
std::vector<std::uint8_t> MediaEntries(FatType type)
{
    switch (type) {
        case FatType::Fat12: return {0xF8, 0xFF, 0xFF};
        case FatType::Fat16: return {0xF8, 0xFF, 0xFF, 0xFF};
        case FatType::Fat32: return {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
    }
    return {};
}

// count sectors from first, head at the start, in whole 64-sector writes and a remainder.
void WriteInPieces(SectorPlan& plan, std::uint32_t first, std::uint32_t count, const std::vector<std::uint8_t>& head)
{
    // 150 sectors become writes of 64, 64 and 22; only the first carries head.
    for (std::uint32_t done = 0; done < count; done += kPiece) {
        plan.Write(first + done, std::min(kPiece, count - done), done == 0 ? head : std::vector<std::uint8_t>{});
    }
}

}  // namespace

void WriteFatTables(SectorPlan& plan, const FatFigures& f, const VolumeLabel& label, FormatPath path,
                    std::uint32_t domainUnit)
{
    const std::vector<std::uint8_t> media = MediaEntries(f.type);
    std::vector<std::uint8_t> root;
    if (HasFatLabelEntry(label)) {
        const auto entry = FatLabelEntry(label);
        root.assign(entry.begin(), entry.end());
    }
    const std::uint32_t copies[] = {f.fatStart, f.fatStart + f.fatSectors};
    switch (path) {
        case FormatPath::Plain:
            for (const std::uint32_t copy : copies) WriteInPieces(plan, copy, f.fatSectors, media);
            WriteInPieces(plan, f.rootStart, f.rootSectors, root);
            break;
        case FormatPath::PlainDeviceClears:
            // A rounded-up clear of a short first copy runs into the second one, so no entries may
            // be written until the clears are done.
            for (const std::uint32_t copy : copies) plan.Clear(copy, InPieces(f.fatSectors));
            plan.Clear(f.rootStart, InPieces(f.rootSectors));
            // With a FAT of 20 sectors, the first write also zeroes the second copy's start; the
            // second write then puts the entries there. Reversing the order would lose them.
            for (const std::uint32_t copy : copies) plan.Write(copy, kPiece, media);
            plan.Write(f.rootStart, kPiece, root);
            break;
        case FormatPath::Secure:
            plan.Clear(0, static_cast<std::uint32_t>(SecureClearSectors(f, domainUnit)), kSecureClearFailed);
            for (const std::uint32_t copy : copies) plan.Write(copy, kPiece, media, kSecureFatFailed);
            plan.Write(f.rootStart, kPiece, root, kSecureRootFailed);
            break;
    }
}

// A root ending at sector 532 with a unit of 256 gives 768. The sum is made in 64 bits so that it
// cannot wrap before the caller compares it with the target.
std::uint64_t SecureClearSectors(const FatFigures& f, std::uint32_t domainUnit)
{
    return RoundUp(std::uint64_t{f.rootStart} + f.rootSectors, domainUnit);
}

}  // namespace formatter
