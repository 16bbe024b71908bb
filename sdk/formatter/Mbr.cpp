/*
 * Builds the 512-byte boot record that describes one partition, in both CHS and LBA form.
 * BuildMbrSector lays the fields over the boot program and calls PutChs for the partition's two
 * ends. Both geometry values must be nonzero, because PutChs divides by them.
 */
#include "sdk/formatter/Mbr.h"

#include <algorithm>

#include "sdk/crypto/ByteOrder.h"
#include "sdk/formatter/BootProgram.h"
#include "sdk/formatter/SectorPlan.h"

namespace formatter {

void PutChs(std::uint8_t* out, std::uint32_t lba, const DiskGeometry& geometry)
{
    // With 63 sectors per track and 255 heads, sector 2048 is on track 32: cylinder 0, head 32,
    // sector 33, as sectors count from 1.
    const std::uint32_t track = lba / geometry.sectorsPerTrack;
    std::uint32_t cylinder = track / geometry.heads;
    std::uint32_t head = track % geometry.heads;
    std::uint32_t sector = lba % geometry.sectorsPerTrack + 1;
    if (cylinder > 1023) {
        cylinder = 1023;
        head = geometry.heads - 1;
        sector = geometry.sectorsPerTrack;
    }
    out[0] = static_cast<std::uint8_t>(head);
    out[1] = static_cast<std::uint8_t>((sector & 0x3F) | ((cylinder >> 2) & 0xC0));
    out[2] = static_cast<std::uint8_t>(cylinder);
}

std::vector<std::uint8_t> BuildMbrSector(const PartitionEntry& entry, std::uint32_t diskSignature,
                                         const DiskGeometry& geometry)
{
    std::vector<std::uint8_t> mbr(kSectorBytes);
    const auto program = NonBootableProgram();
    // The copy has no bound of its own, so the program must fit in 512 bytes.
    std::copy(program.begin(), program.end(), mbr.begin());
    PutLE(&mbr[440], diskSignature, 4);
    std::uint8_t* e = &mbr[446];
    e[0] = entry.status;
    PutChs(e + 1, entry.firstSector, geometry);
    e[4] = entry.type;
    PutChs(e + 5, entry.firstSector + entry.sectorCount - 1, geometry);
    PutLE(e + 8, entry.firstSector, 4);
    PutLE(e + 12, entry.sectorCount, 4);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    return mbr;
}

}  // namespace formatter
