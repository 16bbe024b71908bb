// FAT plans against figures worked out by hand from the writers' rules and the published
// FAT format: type by size, cluster and FAT sizes, reserved counts, the erase unit, the
// three paths' writes, boot sectors, labels and the MBR.
#include "sdk/formatter/FatPlanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "sdk/formatter/FatGeometry.h"
#include "tests/formatter/PlanTestSupport.h"

namespace {

using namespace formatter;
using namespace formattertest;

// By default there is no erase unit byte, no alignment unit and a valid label. The volume ID is
// fixed so that the boot sector tests can look for its bytes.
FormatInputs FatInputs(std::uint32_t total, std::uint8_t eraseByte = 0, std::uint32_t unit = 0, const char* label = "RozazuRAZ")
{
    FormatInputs in = Inputs(total, unit, label);
    in.eraseUnitByte = eraseByte;
    in.volumeId = 0xA1B2C3D4;
    return in;
}

TEST(FatPlan, LayoutByTotal)
{
    struct Case {
        std::uint32_t total;
        std::uint8_t eraseByte;
        std::uint32_t unit;
        FatType type;
        std::uint32_t heads;
        std::uint32_t spc;
        std::uint32_t fat;
        std::uint32_t reserved;
        std::uint32_t dataStart;
        std::uint32_t clusters;
    };
    // For 20000 sectors FAT12 has 32 hidden sectors, then 8 reserved, two FATs of 8 and a
    // 32-sector root directory, so data starts at 88 and (20000 - 88) / 8 gives 2489 clusters.
    // 32679 and 32680 lie on either side of the step to FAT16, 4194303 and 4194304 on either side
    // of the step to FAT32.
    const Case cases[] = {
        {20000, 0, 0, FatType::Fat12, 2, 8, 8, 8, 32 + 56, 2489},
        {32679, 0, 0, FatType::Fat12, 2, 8, 12, 8, 32 + 64, 4072},
        {32680, 0, 0, FatType::Fat16, 2, 1, 256, 32, 8064 + 576, 24040},
        {40000, 0, 0, FatType::Fat16, 2, 1, 256, 32, 8064 + 576, 31360},
        {1000000, 0, 0, FatType::Fat16, 16, 16, 256, 32, 8064 + 576, 61960},
        {4194303, 0, 0, FatType::Fat16, 16, 64, 512, 32, 8064 + 1088, 65392},
        // FAT32, erase unit 64 (byte 0x44), unit 2048: cluster 3 at 12288.
        {16777216, 0x44, 2048, FatType::Fat32, 16, 64, 2048, 64, 12224, 261953},
        // Erase unit 32 (byte 0x41), unit 8192: 4176 sectors of padding.
        {8388608, 0x41, 8192, FatType::Fat32, 16, 32, 2048, 4192, 16352, 261633},
        // 64-sector clusters would leave 65448 clusters once the reserved region is padded:
        // halved to 32.
        {4205000, 0x44, 8192, FatType::Fat32, 16, 32, 1032, 6224, 16352, 130895},
        // Just above the FAT32 threshold with the largest erase unit and a 64 Ki unit.
        {4194304, 0x48, 65536, FatType::Fat32, 16, 32, 1024, 55392, 65504, 129025},
        // No "RD" unit: 16 reserved sectors; no page: erase unit 4, 32-sector clusters.
        {16777216, 0x00, 0, FatType::Fat32, 16, 32, 4096, 16, 16272, 523779},
    };
    for (const Case& c : cases) {
        const FatPlan p = PlanFat(FatInputs(c.total, c.eraseByte, c.unit));
        ASSERT_EQ(p.result, 0) << c.total;
        const FatFigures& f = p.figures;
        EXPECT_EQ(f.type, c.type) << c.total;
        EXPECT_EQ(f.hiddenSectors, c.type == FatType::Fat12 ? 32u : 8064u) << c.total;
        EXPECT_EQ(f.partSectors, c.total - f.hiddenSectors) << c.total;
        EXPECT_EQ(f.geometry.disk.heads, c.heads) << c.total;
        EXPECT_EQ(f.clusterSectors, c.spc) << c.total;
        EXPECT_EQ(f.fatSectors, c.fat) << c.total;
        EXPECT_EQ(f.reservedSectors, c.reserved) << c.total;
        // On FAT12 and FAT16 data starts after the fixed root directory. On FAT32 it starts with
        // the root's own cluster: 8064 + 64 + 2 * 2048 = 12224 in the 2048-unit case.
        EXPECT_EQ(f.dataStart, c.dataStart) << c.total;
        EXPECT_EQ(f.clusterCount, c.clusters) << c.total;
        // The root takes cluster 2, so cluster 3 is the first for file data and the one that has
        // to be aligned: 12224 + 64 = 12288 is 6 * 2048. The padding goes into the reserved
        // region, as with 8388608 sectors, where 8064 + 4192 + 2 * 2048 + 32 = 16384.
        if (c.type == FatType::Fat32 && c.unit != 0) {
            EXPECT_EQ((f.dataStart + f.clusterSectors) % c.unit, 0u) << c.total << ": cluster 3 on the unit";
        }
    }
}

TEST(FatPlan, EraseUnitFromTheGeometryByte)
{
    // The results are powers of two from 4 to 128 sectors. Different bytes may share a unit, as
    // 0x00 and 0x02 do, and even 0xFF has to give a usable one.
    const std::pair<std::uint8_t, std::uint32_t> cases[] = {
        {0x00, 4},  {0x01, 8},   {0x04, 16}, {0x08, 32},  {0x02, 4},  {0x44, 64},  {0x48, 128},
        {0x4D, 128}, {0x51, 16}, {0x60, 8},  {0x7C, 64},  {0x3A, 8},  {0xFF, 16},  {0x9B, 64},
    };
    // The conversion to int makes a failure print the byte as a number and not as a character.
    for (const auto& [byte, unit] : cases) EXPECT_EQ(GetEraseUnitSectors(byte), unit) << int{byte};
}

TEST(FatPlan, GeometryHasTwoHeadsUpTo65536Sectors)
{
    // 65536 sectors are 1024 cylinders of 2 heads and 32 sectors, the most that CHS can address
    // with two heads. One sector more switches to 16 heads, and 65537 / 512 is cut down to 128
    // cylinders.
    EXPECT_EQ(GetFatGeometry(65536).disk.heads, 2u);
    EXPECT_EQ(GetFatGeometry(65536).cylinders, 1024u);
    EXPECT_EQ(GetFatGeometry(65537).disk.heads, 16u);
    EXPECT_EQ(GetFatGeometry(65537).cylinders, 128u);
    EXPECT_EQ(GetFatGeometry(65537).disk.sectorsPerTrack, 32u);
}

// A region written in 64-sector pieces, its first piece carrying the region's head.
std::vector<StepShape> Pieces(std::uint32_t first, std::uint32_t count)
{
    std::vector<StepShape> steps{W(first, 64)};
    // Each later piece is a full 64 sectors, so count must be a multiple of 64 or the last piece
    // would run past the region. Pieces(8080, 1024) gives one write with a head and 15 zero
    // writes, the last at 9040.
    for (std::uint32_t at = first + 64; at < first + count; at += 64) steps.push_back(Z(at, 64));
    return steps;
}

std::vector<StepShape> Join(std::initializer_list<std::vector<StepShape>> parts)
{
    // The parts are appended in the order given, which matters because the test compares the whole
    // sequence of steps.
    std::vector<StepShape> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(FatPlan, WritesOfEachPath)
{
    struct Case {
        const char* name;
        std::uint32_t total;
        std::uint8_t eraseByte;
        std::uint32_t unit;
        FormatPath path;
        std::uint32_t domainUnit;
        std::vector<StepShape> steps;
    };
    // The plain paths write the FATs, the root, the boot region and at the end the MBR. The secure
    // path puts the MBR before the boot region. Where there are clears they come first, since a
    // later clear would wipe what was written. With controller clears the 32-sector FAT16 root is
    // cleared and written as 64 sectors, so both also cover the first 32 sectors of the data area.
    const Case cases[] = {
        {"plain FAT12", 20000, 0, 0, FormatPath::Plain, 0,
         {W(40, 8), W(48, 8), W(56, 32), W(32, 8), W(0, 32)}},
        {"plain FAT16: both copies start with their media entries", 1000000, 0, 0, FormatPath::Plain, 0,
         {W(8096, 64), Z(8160, 64), Z(8224, 64), Z(8288, 64), W(8352, 64), Z(8416, 64), Z(8480, 64), Z(8544, 64),
          W(8608, 32), W(8064, 2), W(0, 32)}},
        {"FAT16 with controller clears", 1000000, 0, 0, FormatPath::PlainDeviceClears, 0,
         {C(8096, 256), C(8352, 256), C(8608, 64), W(8096, 64), W(8352, 64), W(8608, 64), W(8064, 2), W(0, 32)}},
        // 128-sector clusters, no unit: FAT at 8080, 1024 sectors a copy, root at 10128.
        {"plain FAT32: the root cluster in 64-sector pieces", 16777216, 0x48, 0, FormatPath::Plain, 0,
         Join({Pieces(8080, 1024), Pieces(9104, 1024), {W(10128, 64), Z(10192, 64), W(8064, 16), W(0, 32)}})},
        {"secure FAT32", 16777216, 0x44, 2048, FormatPath::Secure, 2048,
         {C(0, 12288, 1), W(8128, 64, 2), W(10176, 64, 2), W(12224, 64, 3), W(0, 32, 1), W(8064, 64, 1)}},
        // Root at 10128, 128 sectors: cleared through 10256, rounded up to 64 (not 10128 + 2).
        {"secure FAT32, root cluster off the domain unit", 16777216, 0x48, 0, FormatPath::Secure, 64,
         {C(0, 10304, 1), W(8080, 64, 2), W(9104, 64, 2), W(10128, 64, 3), W(0, 32, 1), W(8064, 16, 1)}},
    };
    for (const Case& c : cases) {
        FormatInputs in = FatInputs(c.total, c.eraseByte, c.unit);
        in.path = c.path;
        in.domainUnit = c.domainUnit;
        const FatPlan p = PlanFat(in);
        ASSERT_EQ(p.result, 0) << c.name;
        // The shapes are compared as a whole, so an extra, missing or reordered step fails as
        // surely as a wrong sector or length.
        EXPECT_EQ(Shapes(p.plan), c.steps) << c.name;
    }
}

TEST(FatPlan, EveryCopyOfTheFatStartsWithTheMediaEntries)
{
    struct Case {
        std::uint32_t total;
        std::uint8_t eraseByte;
        std::vector<std::uint8_t> entries;
    };
    // FAT12 packs its first two entries, 0xFF8 and 0xFFF, into three bytes, and FAT16 uses two
    // bytes for each. FAT32 has a third entry, 0x0FFFFFFF, which ends the root directory's chain
    // in cluster 2. The closing 0x00 checks that the next entry starts out free.
    const Case cases[] = {
        {20000, 0, {0xF8, 0xFF, 0xFF, 0x00}},
        {1000000, 0, {0xF8, 0xFF, 0xFF, 0xFF, 0x00}},
        {16777216, 0x44, {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0x00}},
    };
    for (const FormatPath path : {FormatPath::Plain, FormatPath::PlainDeviceClears, FormatPath::Secure}) {
        for (const Case& c : cases) {
            FormatInputs in = FatInputs(c.total, c.eraseByte, 2048);
            in.path = path;
            in.domainUnit = 2048;
            const FatPlan p = PlanFat(in);
            ASSERT_EQ(p.result, 0) << c.total;
            // The second copy follows the first directly. A plan that filled it only with zeros
            // would still have the right length, so its head is checked by itself.
            for (const std::uint32_t copy : {p.figures.fatStart, p.figures.fatStart + p.figures.fatSectors}) {
                const auto bytes = WrittenAt(p.plan, copy);
                ASSERT_GE(bytes.size(), c.entries.size()) << c.total << " copy at " << copy;
                EXPECT_TRUE(std::equal(c.entries.begin(), c.entries.end(), bytes.begin()))
                    << c.total << " copy at " << copy << " path " << int(path);
            }
        }
    }
}

TEST(FatPlan, Fat16BootSector)
{
    const FatPlan p = PlanFat(FatInputs(1000000));
    ASSERT_EQ(p.result, 0);
    const auto s = WrittenAt(p.plan, 8064);
    // Only the boot sector and one zero sector are written, although 32 sectors are reserved.
    ASSERT_EQ(s.size(), 2u * 512);
    EXPECT_EQ(Le(s, 0, 3), 0x903EEBu);
    EXPECT_EQ(Text(s, 3, 8), "*5>+kIHC");
    EXPECT_EQ(Le(s, 11, 2), 512u);
    EXPECT_EQ(s[13], 16);
    EXPECT_EQ(Le(s, 14, 2), 32u);
    EXPECT_EQ(s[16], 2);
    // 512 root entries of 32 bytes make the 32-sector root directory.
    EXPECT_EQ(Le(s, 17, 2), 512u);
    // 991936 sectors do not fit in the 16-bit count, so that field is 0 and the 32-bit one at byte
    // 32 holds the total. The 40000-sector target below does the opposite with 40000 - 8064 =
    // 31936.
    EXPECT_EQ(Le(s, 19, 2), 0u);
    EXPECT_EQ(s[21], 0xF8);
    EXPECT_EQ(Le(s, 22, 2), 256u);
    EXPECT_EQ(Le(s, 24, 2), 32u);
    EXPECT_EQ(Le(s, 26, 2), 16u);
    // The hidden sector count equals the partition's first sector, so it must match the MBR entry:
    // 8064 here, 32 on FAT12.
    EXPECT_EQ(Le(s, 28, 4), 8064u);
    EXPECT_EQ(Le(s, 32, 4), 991936u);
    EXPECT_EQ(s[36], 0);
    EXPECT_EQ(s[38], 0x29);
    EXPECT_EQ(Le(s, 39, 4), 0xA1B2C3D4u);
    EXPECT_EQ(Text(s, 43, 11), "FAT16      ") << "the type's name, not the label";
    EXPECT_EQ(Text(s, 54, 8), "FAT16   ");
    EXPECT_EQ(Le(s, 510, 2), 0xAA55u);
    for (int i = 512; i < 1024; ++i) EXPECT_EQ(s[i], 0) << "the zero sector after it";

    const auto small = WrittenAt(PlanFat(FatInputs(40000)).plan, 8064);
    EXPECT_EQ(Le(small, 19, 2), 31936u) << "BPB_TotSec16 up to 65536 sectors";
    EXPECT_EQ(Le(small, 32, 4), 0u);
    EXPECT_EQ(Le(small, 26, 2), 2u);
    const auto fat12 = WrittenAt(PlanFat(FatInputs(20000)).plan, 32);
    EXPECT_EQ(Le(fat12, 19, 2), 19968u);
    EXPECT_EQ(Le(fat12, 28, 4), 32u);
    EXPECT_EQ(Text(fat12, 54, 8), "FAT12   ");
    ASSERT_EQ(fat12.size(), 8u * 512) << "the whole reserved region";
}

TEST(FatPlan, Fat32ReservedRegion)
{
    const FatPlan p = PlanFat(FatInputs(16777216, 0x44, 2048));
    ASSERT_EQ(p.result, 0);
    const auto r = WrittenAt(p.plan, 8064);
    ASSERT_EQ(r.size(), 64u * 512);
    EXPECT_EQ(Le(r, 0, 3), 0x9058EBu);
    EXPECT_EQ(Text(r, 3, 8), "MSWIN4.1");
    EXPECT_EQ(r[13], 64);
    EXPECT_EQ(Le(r, 14, 2), 64u);
    // On FAT32 the root entry count and the 16-bit sector and FAT sizes are 0. The real values are
    // in the 32-bit fields at 32 and 36, and the root is found through its cluster number at 44.
    EXPECT_EQ(Le(r, 17, 2), 0u);
    EXPECT_EQ(Le(r, 19, 2), 0u);
    EXPECT_EQ(Le(r, 22, 2), 0u);
    EXPECT_EQ(Le(r, 28, 4), 8064u);
    EXPECT_EQ(Le(r, 32, 4), 16769152u);
    EXPECT_EQ(Le(r, 36, 4), 2048u);
    EXPECT_EQ(Le(r, 44, 4), 2u);
    // The FSInfo sector is sector 1 of the partition and the backup boot sector is sector 6. The
    // checks on the copied bytes below rely on these two positions.
    EXPECT_EQ(Le(r, 48, 2), 1u);
    EXPECT_EQ(Le(r, 50, 2), 6u);
    EXPECT_EQ(r[64], 0);
    EXPECT_EQ(r[66], 0x29);
    EXPECT_EQ(Le(r, 67, 4), 0xA1B2C3D4u);
    EXPECT_EQ(Text(r, 71, 11), "FAT32      ");
    EXPECT_EQ(Text(r, 82, 8), "FAT32   ");
    EXPECT_EQ(Text(r, 512, 4), "RRaA");
    EXPECT_EQ(Text(r, 512 + 484, 4), "rrAa");
    // 0xFFFFFFFF means that the number of free clusters is not known, so a driver has to count
    // them itself. The 2 after it is the hint where to start looking for a free cluster.
    EXPECT_EQ(Le(r, 512 + 488, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Le(r, 512 + 492, 4), 2u);
    EXPECT_EQ(Le(r, 512 + 508, 4), 0xAA550000u);
    EXPECT_EQ(Le(r, 1024 + 510, 2), 0xAA55u);
    // The backup covers three sectors, 0 to 2 copied to 6 to 8, so FSInfo is duplicated too.
    // Sectors 3 to 5 and those from 9 to the end of the 64 stay zero.
    EXPECT_TRUE(std::equal(r.begin(), r.begin() + 3 * 512, r.begin() + 6 * 512)) << "backup at sector 6";
    EXPECT_TRUE(std::all_of(r.begin() + 3 * 512, r.begin() + 6 * 512, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(r.begin() + 9 * 512, r.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(FatPlan, LabelsInTheRootDirectoryAndTheTypeNameInTheBootSector)
{
    struct Case {
        const char* label;
        const char* entry;  // the root entry's name; null: no entry
    };
    // Names are padded with spaces or cut to 11 characters, and their case is kept. A label that
    // begins with UNKNOW_ and goes on after it gives no entry, but the bare prefix is stored as a
    // name, and lower case does not match it. Null and empty labels both mean no entry.
    const Case cases[] = {
        {"RozazuRAZ", "RozazuRAZ  "},
        {"ABCDEFGHIJKLMN", "ABCDEFGHIJK"},
        {"UNKNOW_X", nullptr},
        {"UNKNOW_XYZ", nullptr},
        {"UNKNOW_", "UNKNOW_    "},
        {"unknow_x", "unknow_x   "},
        {"FAT32", "FAT32      "},
        {"", nullptr},
        {nullptr, nullptr},
    };
    struct Type {
        std::uint32_t total;
        std::size_t labelAt;  // BS_VolLab's offset
        const char* bootLabel;
    };
    // FAT32 inserts 28 bytes of extra fields into the boot sector, which moves the label from byte
    // 43 to 71.
    const Type types[] = {
        {20000, 43, "FAT12      "},
        {1000000, 43, "FAT16      "},
        {16777216, 71, "FAT32      "},
    };
    for (const Type& t : types) {
        for (const Case& c : cases) {
            // A null label needs its own text here, since building a std::string from a null
            // pointer is undefined.
            SCOPED_TRACE(std::to_string(t.total) + " " + (c.label ? c.label : "(null)"));
            const FatPlan p = PlanFat(FatInputs(t.total, 0x44, 2048, c.label));
            ASSERT_EQ(p.result, 0);
            EXPECT_EQ(Text(WrittenAt(p.plan, p.figures.hiddenSectors), t.labelAt, 11), t.bootLabel);
            auto root = WrittenAt(p.plan, p.figures.rootStart);
            ASSERT_GE(root.size(), 512u);
            if (c.entry != nullptr) {
                EXPECT_EQ(Text(root, 0, 11), c.entry);
                // 0x28 is the volume label attribute 0x08 together with the archive attribute
                // 0x20.
                EXPECT_EQ(root[11], 0x28);
            }
            // The entry has 11 name bytes and one attribute byte. After them, or from byte 0 when
            // there is no label, the write must be zero, which marks the rest of the directory as
            // unused.
            const long zeroFrom = c.entry != nullptr ? 12 : 0;
            EXPECT_TRUE(std::all_of(root.begin() + zeroFrom, root.end(), [](std::uint8_t b) { return b == 0; }));
        }
    }
}

TEST(FatPlan, MbrEntryUpToThePartitionsLastSector)
{
    struct Case {
        std::uint32_t total;
        std::uint8_t type;
        std::uint8_t firstChs[3];
        std::uint8_t lastChs[3];
    };
    // Bytes are head, sector with cylinder bits 8 and 9 on top, and low cylinder byte. Cylinder
    // 312 is 0x138, so sector 32 becomes 0x20 + 0x40 = 0x60, followed by 0x38. With 16 heads a
    // cylinder has 512 sectors, and 8064 = 15 * 512 + 12 * 32 gives cylinder 15, head 12, sector
    // 1. Ends past cylinder 1023 are held at 1023/15/32.
    const Case cases[] = {
        {20000, 0x01, {1, 1, 0}, {0, 0x60, 0x38}},     // sector 19999: cylinder 312, head 0, sector 32
        {40000, 0x06, {0, 1, 126}, {1, 0xA0, 0x70}},   // sector 39999: cylinder 624, head 1, sector 32
        {1000000, 0x06, {12, 1, 15}, {15, 0xE0, 0xFF}},  // past cylinder 1023
        {16777216, 0x0C, {12, 1, 15}, {15, 0xE0, 0xFF}},
    };
    for (const Case& c : cases) {
        const FatPlan p = PlanFat(FatInputs(c.total, 0x44, 2048));
        ASSERT_EQ(p.result, 0) << c.total;
        const auto mbr = WrittenAt(p.plan, 0);
        // On FAT12 these 32 sectors are everything before the partition. On the other types the
        // partition starts only at 8064.
        ASSERT_EQ(mbr.size(), 32u * 512) << "the MBR and 31 zero sectors";
        EXPECT_EQ(mbr[446], 0x80);
        EXPECT_EQ(mbr[450], c.type);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(mbr[447 + i], c.firstChs[i]) << c.total;
            EXPECT_EQ(mbr[451 + i], c.lastChs[i]) << c.total;
        }
        EXPECT_EQ(Le(mbr, 454, 4), p.figures.hiddenSectors);
        EXPECT_EQ(Le(mbr, 458, 4), p.figures.partSectors);
        EXPECT_EQ(Le(mbr, 510, 2), 0xAA55u);
        EXPECT_TRUE(std::all_of(mbr.begin() + 512, mbr.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(FatPlan, ProfileChangesTheMbrAndTheFat16DriveNumber)
{
    FormatInputs in = FatInputs(1000000);
    // All three profile values are set to something other than what the default plan writes, so
    // each check shows that the field really comes from the profile.
    in.profile.fatMbrStatus = 0;
    in.profile.fatDiskSignature = 0x01020304;
    in.profile.fat16DriveNumber = 0x80;
    const FatPlan p = PlanFat(in);
    ASSERT_EQ(p.result, 0);
    const auto mbr = WrittenAt(p.plan, 0);
    EXPECT_EQ(mbr[446], 0);
    EXPECT_EQ(Le(mbr, 440, 4), 0x01020304u);
    EXPECT_EQ(WrittenAt(p.plan, 8064)[36], 0x80);
    // The same inputs are used again with only the total changed, so the profile still asks for
    // 0x80 and the 0 comes from the choice of FAT12. Its boot sector is at sector 32.
    in.totalSectors = 20000;
    EXPECT_EQ(WrittenAt(PlanFat(in).plan, 32)[36], 0) << "FAT12 keeps drive number 0";
}

TEST(FatPlan, RefusesWhatTheTargetCannotHold)
{
    struct Case {
        std::uint32_t total;
        FormatPath path;
        std::uint32_t domainUnit;
        const char* why;
    };
    // With 100 sectors, a 64-sector clear that begins past sector 36 would go beyond the end. The
    // domain unit 32768 rounds the secure clear up to more than the 20000 sectors there are. With
    // 0xFFFFFFFF a 32-bit round-up that adds the unit less one would wrap, turning 88 into 86, so
    // the limit has to be checked in wider arithmetic.
    const Case cases[] = {
        {0, FormatPath::Plain, 0, "nothing"},
        {32, FormatPath::Plain, 0, "only the hidden sectors"},
        {64, FormatPath::Plain, 0, "no data cluster"},
        {100, FormatPath::PlainDeviceClears, 0, "64-sector clears past the end"},
        {20000, FormatPath::Secure, 0, "secure path without a domain unit"},
        {20000, FormatPath::Secure, 32768, "secure clear past the end"},
        {20000, FormatPath::Secure, 0xFFFFFFFF, "secure clear past sector 2^32"},
    };
    for (const Case& c : cases) {
        FormatInputs in = FatInputs(c.total);
        in.path = c.path;
        in.domainUnit = c.domainUnit;
        const FatPlan p = PlanFat(in);
        EXPECT_EQ(p.result, 1) << c.why;
        // Result 1 goes with an empty plan, so a caller that runs the steps regardless writes
        // nothing.
        EXPECT_TRUE(p.plan.Steps().empty()) << c.why;
    }
    EXPECT_EQ(PlanFat(FatInputs(100)).result, 0) << "the same target with written zero areas";
}

}  // namespace
