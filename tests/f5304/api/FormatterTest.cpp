// The fingerprint drive's formatter: whole volumes written to sparse images and checked by
// the system's file-system tools, the FAT32 partition start and reserved count, the exFAT
// alignment shift, and the profile's MBR and boot-sector fields, against figures worked out
// by hand from the drive's rules.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "families/f5304/api/Fat32ReservedCount.h"
#include "families/f5304/api/FpdFat32Layout.h"
#include "families/f5304/api/FpdFatPlanner.h"
#include "families/f5304/api/FpdFormatProfile.h"
#include "sdk/crypto/ByteOrder.h"
#include "sdk/formatter/ExFatPlanner.h"
#include "sdk/formatter/ImageFileSink.h"
#include "sdk/formatter/PlanWriter.h"
#include "tests/formatter/ImageFiles.h"
#include "tests/support/TempFolder.h"
#include "tests/support/volume/VolumeOracle.h"

namespace {

using formatter::FatType;
using testsupport::TempFolder;

constexpr const char* kLabel = "RozazuRAZ";

// Pages as a drive would answer them: an "RD" page of type 0xA5 with its unit at 4, and an
// untagged page naming a controller outside the aligned-cluster table.
struct DrivePages {
    std::array<std::uint8_t, 528> rd{};
    std::array<std::uint8_t, 528> untagged{};
    std::array<std::uint8_t, 512> geometry{};

    explicit DrivePages(std::uint32_t unit)
    {
        rd[0] = 0xA5;
        PutLE(rd.data() + 4, unit, 2);
        untagged[382] = 0x23;
        untagged[383] = 0x30;
    }
    void Controller(std::uint16_t id, std::uint8_t b150)
    {
        untagged[382] = static_cast<std::uint8_t>(id >> 8);
        untagged[383] = static_cast<std::uint8_t>(id);
        untagged[150] = b150;
    }
    f5304::ReservedCountPages View() const { return {rd.data(), rd.size(), untagged.data(), geometry.data()}; }
};

std::vector<std::uint8_t> Sector(const std::filesystem::path& image, std::uint64_t sector)
{
    return formattertest::ReadBytes(image, sector * 512, 512);
}

std::uint32_t Le(const std::vector<std::uint8_t>& bytes, std::size_t at, unsigned size)
{
    return static_cast<std::uint32_t>(GetLE(bytes.data() + at, size));
}

formatter::FormatInputs Inputs(std::uint32_t total, std::uint32_t unit)
{
    formatter::FormatInputs in;
    in.totalSectors = total;
    in.alignmentUnit = unit;
    in.label = formatter::VolumeLabel::FromText(kLabel);
    in.volumeId = 0x12345678;
    in.profile = f5304::FpdFormatProfile();
    return in;
}

void WriteImage(const formatter::SectorPlan& plan, const std::filesystem::path& image, std::uint32_t total)
{
    std::string error;
    auto sink = formatter::ImageFileSink::Open(image, total, 0, &error);
    ASSERT_NE(sink, nullptr) << error;
    ASSERT_EQ(formatter::WritePlan(plan, *sink), 0);
}

// The partition of a whole-disk image, for the tools that take no offset.
std::filesystem::path Partition(const std::filesystem::path& image, std::uint32_t first, std::uint32_t count)
{
    const std::filesystem::path part = image.string() + ".part";
    EXPECT_TRUE(volumetest::ExtractRange(image, std::uint64_t{first} * 512, std::uint64_t{count} * 512, part));
    return part;
}

TEST(FpdFormatter, FatVolumesPassTheToolsWithTheDrivesFields)
{
    struct Case {
        std::uint32_t total;
        FatType type;
        std::uint8_t partitionType;
        std::uint32_t hidden;
        std::uint8_t driveNumber;  // BS_DrvNum
    };
    const Case cases[] = {
        {20000, FatType::Fat12, 0x01, 32, 0x00},
        {40000, FatType::Fat16, 0x06, 8064, 0x80},
        {16777216, FatType::Fat32, 0x0C, 8064, 0x00},
    };
    const DrivePages pages(2048);
    const auto rule = [&pages](std::uint32_t fat, std::uint32_t hidden, std::uint32_t spc) {
        return f5304::Fat32ReservedCount(pages.View(), fat, hidden, spc);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        TempFolder folder;
        const auto image = folder.Path() / "disk.img";
        const formatter::FatPlan fat = f5304::PlanFpdFat(Inputs(c.total, 2048), 0, rule);
        ASSERT_EQ(fat.result, 0);
        EXPECT_EQ(fat.figures.type, c.type);
        ASSERT_EQ(fat.figures.hiddenSectors, c.hidden);
        WriteImage(fat.plan, image, c.total);

        const auto part = Partition(image, c.hidden, c.total - c.hidden);
        const volumetest::FsckReport fsck = volumetest::FsckFat(part);
        EXPECT_TRUE(fsck.Clean()) << fsck.output;
        EXPECT_EQ(volumetest::MtoolsLabel(image, std::uint64_t{c.hidden} * 512), kLabel);

        const auto mbr = Sector(image, 0);
        EXPECT_EQ(mbr[446], 0x00);  // not bootable
        EXPECT_EQ(mbr[450], c.partitionType);
        EXPECT_NE(Le(mbr, 440, 4), formatter::kDiskSignature);
        const auto boot = Sector(image, c.hidden);
        EXPECT_EQ(boot[c.type == FatType::Fat32 ? 64 : 36], c.driveNumber);
    }
}

TEST(FpdFormatter, Fat16RecordsTwoHeadsAndTheFirstSectorsChs)
{
    const formatter::FatPlan fat = f5304::PlanFpdFat(Inputs(40000, 0), 0, {});
    ASSERT_EQ(fat.result, 0);
    const auto& mbrStep = fat.plan.Steps().back();
    ASSERT_EQ(mbrStep.first, 0u);
    const std::uint8_t* mbr = mbrStep.head.data();
    EXPECT_EQ(mbr[447], 0);    // head (8064 / 32) mod 2
    EXPECT_EQ(mbr[448], 1);    // sector 1, cylinder bits 8-9 clear
    EXPECT_EQ(mbr[449], 126);  // cylinder 8064 / (32 × 2)
}

// 16777216 sectors, unit 2048, a controller outside the table: 8064 hidden, 32-sector
// clusters (raised from 8 by the total's range), F = 4096, R = 96 so that cluster 3 starts
// at sector 16384; boot sectors at the start and again 8 sectors on.
TEST(FpdFormatter, Fat32FiguresAndBackupBootSectors)
{
    const DrivePages pages(2048);
    const auto rule = [&pages](std::uint32_t fat, std::uint32_t hidden, std::uint32_t spc) {
        return f5304::Fat32ReservedCount(pages.View(), fat, hidden, spc);
    };
    const formatter::FatPlan fat = f5304::PlanFpdFat(Inputs(16777216, 2048), 0, rule);
    ASSERT_EQ(fat.result, 0);
    const formatter::FatFigures& f = fat.figures;
    EXPECT_EQ(f.clusterSectors, 32u);
    EXPECT_EQ(f.fatSectors, 4096u);
    EXPECT_EQ(f.reservedSectors, 96u);
    EXPECT_EQ((f.dataStart + f.clusterSectors) % 2048, 0u);

    TempFolder folder;
    const auto image = folder.Path() / "disk.img";
    WriteImage(fat.plan, image, 16777216);
    const auto boot = Sector(image, 8064);
    EXPECT_EQ(Le(boot, 50, 2), 8u);  // BPB_BkBootSec
    EXPECT_EQ(Le(boot, 24, 2), 63u);
    EXPECT_EQ(Le(boot, 26, 2), 128u);
    EXPECT_EQ(Le(boot, 28, 4), 8064u);
    EXPECT_EQ(Le(boot, 32, 4), 16777216u - 8064u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot.data()) + 71, 11), "RozazuRAZ  ");
    for (std::uint64_t s = 0; s < 8; ++s) EXPECT_EQ(Sector(image, 8064 + 8 + s), Sector(image, 8064 + s)) << s;
    EXPECT_EQ(Le(Sector(image, 8064 + 1), 488, 4), 0xFFFFFFFFu);  // FSI_Free_Count
}

// The FAT32 boot sector holds the caller's label as given, blank-padded, even where the root
// gets no label entry (an empty label, or one the drive names "UNKNOW_X").
TEST(FpdFormatter, Fat32BootSectorHoldsTheCallersLabel)
{
    const DrivePages pages(2048);
    const auto rule = [&pages](std::uint32_t fat, std::uint32_t hidden, std::uint32_t spc) {
        return f5304::Fat32ReservedCount(pages.View(), fat, hidden, spc);
    };
    const struct {
        const char* label;
        const char* field;
    } kCases[] = {{"", "           "}, {"UNKNOW_X", "UNKNOW_X   "}, {"RozazuRAZ", "RozazuRAZ  "}};
    for (const auto& c : kCases) {
        formatter::FormatInputs in = Inputs(16777216, 2048);
        in.label = formatter::VolumeLabel::FromText(c.label);
        const formatter::FatPlan fat = f5304::PlanFpdFat(in, 0, rule);
        ASSERT_EQ(fat.result, 0) << c.label;
        TempFolder folder;
        const auto image = folder.Path() / "disk.img";
        WriteImage(fat.plan, image, 16777216);
        const auto boot = Sector(image, 8064);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot.data()) + 71, 11), c.field) << c.label;
    }
}

TEST(FpdFormatter, ExFatVolumeAlignsTheSixthClusterAfterTheRoot)
{
    constexpr std::uint32_t kTotal = 1000000;
    constexpr std::uint32_t kUnit = 2048;
    const formatter::ExFatPlan planned = formatter::PlanExFat(Inputs(kTotal, kUnit));
    ASSERT_EQ(planned.result, 0);
    TempFolder folder;
    const auto image = folder.Path() / "disk.img";
    WriteImage(planned.plan, image, kTotal);
    const auto part = Partition(image, 8064, kTotal - 8064);
    const volumetest::FsckReport fsck = volumetest::FsckExfat(part);
    EXPECT_TRUE(fsck.Clean()) << fsck.output;
    const auto dump = volumetest::DumpExfat(part);
    ASSERT_TRUE(dump.has_value());
    EXPECT_EQ(dump->label, kLabel);
    EXPECT_GE(dump->fatOffset, 24u);
    const std::uint64_t spc = std::uint64_t{1} << dump->clusterBits;
    const std::uint64_t root = 8064 + dump->clusterHeapOffset + (dump->rootCluster - 2) * spc;
    EXPECT_EQ((root + 6 * spc) % kUnit, 0u);
}

TEST(FpdFormatter, ExFatShift)
{
    struct Case {
        std::uint64_t root;
        std::uint32_t unit;
        std::uint32_t spc;
        std::uint64_t shift;
    };
    const Case cases[] = {
        {1000, 2048, 8, 1000},  // cluster six after the root at 1048
        {2000, 2048, 8, 2048},  // already aligned: a whole unit, keeping the FAT out of the boot regions
        {2030, 2048, 1, 2060},  // 12 would reach into the boot regions
        {100, 16, 1, 38},       // units added until 24 is passed
        {1000, 0, 8, 0},        // no unit: no shift
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f5304::FpdExFatShift(c.root, c.unit, c.spc), c.shift) << c.root << " " << c.unit;
    }
}

// F = 1000, partition start 8064, 32-sector clusters: cluster 3 (or 2 + m) after the root.
TEST(FpdFormatter, Fat32ReservedCountByControllerAndUnit)
{
    struct Case {
        const char* what;
        std::uint16_t id;
        std::uint8_t b150;
        std::uint8_t b148;
        std::uint8_t geometry1;
        std::uint32_t reserved;
    };
    const Case cases[] = {
        {"outside the table", 0x2330, 0x5D, 0, 0, 144},
        {"0x2309 0x55: m 6", 0x2309, 0x55, 0, 0, 2032},
        {"0x2309 0x5D, rev 5, geometry 0x2C: m 8", 0x2309, 0x5D, 5, 0x2C, 1968},
        {"0x2309 0x5D, other geometry: m 6", 0x2309, 0x5D, 5, 0x2B, 2032},
        {"0x2268 0x1D: m 6", 0x2268, 0x1D, 0, 0, 2032},
        {"0x2307 0x5B: m 6", 0x2307, 0x5B, 0, 0, 2032},
        {"0x2303 0x10: m 6", 0x2303, 0x10, 0, 0, 2032},
        {"0x2303 0x1D: not in the table", 0x2303, 0x1D, 0, 0, 144},
    };
    for (const Case& c : cases) {
        DrivePages pages(2048);
        pages.Controller(c.id, c.b150);
        pages.untagged[148] = c.b148;
        pages.geometry[1] = c.geometry1;
        EXPECT_EQ(f5304::Fat32ReservedCount(pages.View(), 1000, 8064, 32), c.reserved) << c.what;
    }

    struct UnitCase {
        const char* what;
        std::uint8_t type;
        std::uint16_t low;
        bool high;
        std::uint32_t reserved;
    };
    const UnitCase units[] = {
        {"no unit: 8192", 0xA5, 0, false, 6288},
        {"type byte not read: 2048", 0x00, 2048, false, 144},
        {"high half: 0x10800", 0xA5, 0x0800, true, 57488},
        {"type 0xB5: the LE32 at 0x11B, 4096", 0xB5, 2048, false, 2192},
    };
    for (const UnitCase& u : units) {
        DrivePages pages(u.low);
        pages.rd[0] = u.type;
        if (u.high) {
            pages.rd[0xC0] = 0xAA;
            PutLE(pages.rd.data() + 0xC1, 1, 2);
        }
        PutLE(pages.rd.data() + 0x11B, 4096, 4);
        EXPECT_EQ(f5304::Fat32ReservedCount(pages.View(), 1000, 8064, 32), u.reserved) << u.what;
    }
}

TEST(FpdFormatter, Fat32PartitionStartForLargeUnits)
{
    struct Case {
        std::uint32_t unit;
        std::uint8_t clusterByte;
        std::uint32_t hidden;
    };
    const Case cases[] = {
        {65536, 0, 8064},
        {70000, 0, 8064},       // D = 70000 lies within 65534 of 8064
        {131072, 0, 114816},    // spc 32, F 4096: (131072 - 8192 - 7937) rounded down to 128
        {131072, 64, 118912},   // byte 280 gives 64: F 2048
        {131072, 200, 114816},  // above 128: not taken
    };
    for (const Case& c : cases) {
        const auto f = f5304::LayOutFpdFat32(16777216, c.unit, c.clusterByte, [](auto, auto, auto) { return 16u; });
        ASSERT_TRUE(f.has_value()) << c.unit;
        EXPECT_EQ(f->hiddenSectors, c.hidden) << c.unit << " " << int{c.clusterByte};
    }
}

// A reserved count must hold the 16 boot sectors and fit BPB_RsvdSecCnt.
TEST(FpdFormatter, Fat32ReservedCountFixedOrRefused)
{
    struct Case {
        std::uint32_t answered;
        std::uint32_t unit;
        bool laidOut;
        std::uint32_t reserved;
    };
    const Case cases[] = {
        {0, 2048, true, 2048},  // unknown: the unit
        {5, 2048, true, 2053},  // inside the boot sectors: a unit added, alignment kept
        {0, 0, false, 0},       // unknown and no unit
        {5, 0, false, 0},
        {70000, 2048, false, 0},  // does not fit 16 bits
        {0, 65536, false, 0},     // the unit's low 16 bits are 0
    };
    for (const Case& c : cases) {
        const auto f = f5304::LayOutFpdFat32(16777216, c.unit, 0, [&c](auto, auto, auto) { return c.answered; });
        ASSERT_EQ(f.has_value(), c.laidOut) << c.answered << " " << c.unit;
        if (f) {
            EXPECT_EQ(f->reservedSectors, c.reserved);
        }
    }
    const auto refused = f5304::PlanFpdFat(Inputs(16777216, 0), 0, [](auto, auto, auto) { return 0u; });
    EXPECT_EQ(refused.result, 1);
    EXPECT_TRUE(refused.plan.Steps().empty());
}

TEST(FpdFormatter, EachFormatGetsItsOwnDiskSignature)
{
    const auto first = f5304::FpdFormatProfile().fatDiskSignature;
    const auto second = f5304::FpdFormatProfile().fatDiskSignature;
    EXPECT_NE(first, second);
}

}  // namespace
