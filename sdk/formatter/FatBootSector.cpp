/*
 * Builds the boot sectors of a FAT volume in memory from a finished layout. Both builders start
 * from zeroed sectors, so a field left alone reads 0. FillCommon writes the part that the FAT
 * types share, and FillExtended the block with volume ID and label, which sits at byte 36 or, in
 * FAT32, at byte 64 behind the longer BPB.
 */
#include "sdk/formatter/FatBootSector.h"

#include <algorithm>
#include <cstring>

#include "sdk/crypto/ByteOrder.h"
#include "sdk/formatter/BootProgram.h"
#include "sdk/formatter/SectorPlan.h"

namespace formatter {
namespace {

// The fields that both templates share (bytes 0 to 35): jump, OEM name and the BPB's
// common part; the boot program at the jump's target and the signature.
void FillCommon(std::uint8_t* s, const std::uint8_t (&jump)[3], const char* oemName, const FatFigures& f)
{
    std::memcpy(s, jump, 3);
    std::memcpy(s + 3, oemName, 8);
    PutLE(s + 11, kSectorBytes, 2);
    s[13] = static_cast<std::uint8_t>(f.clusterSectors);
    PutLE(s + 14, f.reservedSectors, 2);
    s[16] = 2;  // FAT copies
    s[21] = 0xF8;
    PutLE(s + 24, f.geometry.disk.sectorsPerTrack, 2);
    PutLE(s + 26, f.geometry.disk.heads, 2);
    PutLE(s + 28, f.hiddenSectors, 4);
    const auto program = NonBootableProgram();
    // A short jump counts from the end of its own 2 bytes, so the program goes where it lands:
    // 0x3E gives byte 64 and 0x58 byte 90, clear of the extended fields, which end before bytes 62
    // and 90.
    std::copy(program.begin(), program.end(), s + 2 + jump[1]);
    s[510] = 0x55;
    s[511] = 0xAA;
}

// BS_DrvNum, BS_BootSig, BS_VolID, BS_VolLab and BS_FilSysType, from offset at.
void FillExtended(std::uint8_t* s, std::uint8_t driveNumber, std::uint32_t volumeId, const VolumeLabel& label,
                  const char* typeName)
{
    s[0] = driveNumber;
    s[2] = 0x29;
    PutLE(s + 3, volumeId, 4);
    const auto field = FatLabelField(label);
    std::copy(field.begin(), field.end(), s + 7);
    // Exactly 8 bytes are copied, without a terminator, so shorter names need their padding
    // spaces.
    std::memcpy(s + 18, typeName, 8);
}

}  // namespace

VolumeLabel FatTypeLabel(FatType type)
{
    switch (type) {
        case FatType::Fat12: return VolumeLabel::FromText("FAT12");
        case FatType::Fat16: return VolumeLabel::FromText("FAT16");
        case FatType::Fat32: return VolumeLabel::FromText("FAT32");
    }
    return {};
}

std::vector<std::uint8_t> BuildFatBootSector(const FatFigures& f, const VolumeLabel& bootLabel, std::uint32_t volumeId,
                                             std::uint8_t driveNumber)
{
    std::vector<std::uint8_t> sector(kSectorBytes);
    std::uint8_t* s = sector.data();
    FillCommon(s, {0xEB, 0x3E, 0x90}, "*5>+kIHC", f);
    PutLE(s + 17, 512, 2);  // root entries
    // The sector count goes into one of two fields and the other stays 0. With 8064 hidden
    // sectors, a target of 65536 puts 57472 in the 2-byte field at 19.
    const bool small = f.type == FatType::Fat12 || f.hiddenSectors + f.partSectors <= 65536;
    PutLE(small ? s + 19 : s + 32, f.partSectors, small ? 2 : 4);
    PutLE(s + 22, f.fatSectors, 2);
    FillExtended(s + 36, driveNumber, volumeId, bootLabel, f.type == FatType::Fat12 ? "FAT12   " : "FAT16   ");
    return sector;
}

std::vector<std::uint8_t> BuildFat32BootSectors(const FatFigures& f, const VolumeLabel& bootLabel, std::uint32_t volumeId,
                                                std::uint32_t backupSector)
{
    std::vector<std::uint8_t> sectors((std::size_t{backupSector} + 3) * kSectorBytes);
    std::uint8_t* boot = sectors.data();
    FillCommon(boot, {0xEB, 0x58, 0x90}, "MSWIN4.1", f);
    // The 16-bit fields for root entries, total sectors and FAT size stay 0, as FAT32 requires.
    PutLE(boot + 32, f.partSectors, 4);
    PutLE(boot + 36, f.fatSectors, 4);
    PutLE(boot + 44, 2, 4);  // the root directory's cluster
    PutLE(boot + 48, 1, 2);  // FSInfo
    PutLE(boot + 50, backupSector, 2);
    FillExtended(boot + 64, 0, volumeId, bootLabel, "FAT32   ");

    std::uint8_t* info = boot + kSectorBytes;
    std::memcpy(info, "RRaA", 4);
    std::memcpy(info + 484, "rrAa", 4);
    PutLE(info + 488, 0xFFFFFFFF, 4);  // free count unknown
    PutLE(info + 492, 2, 4);           // next free cluster
    info[510] = 0x55;
    info[511] = 0xAA;

    std::uint8_t* second = boot + 2 * kSectorBytes;
    second[510] = 0x55;
    second[511] = 0xAA;

    // The copy comes last so that the backup holds finished sectors; with backupSector 6 it fills
    // sectors 6 to 8. A value below 3 would overlap its own source.
    std::copy_n(boot, 3 * kSectorBytes, boot + std::size_t{backupSector} * kSectorBytes);
    return sectors;
}

}  // namespace formatter
