// exFAT plans against figures worked out by hand from the layout rules and the published
// exFAT format: cluster sizes, the alignment shift, metadata clusters, the writes and the
// bytes of the boot sector, root directory and MBR.
#include "sdk/formatter/ExFatPlanner.h"

#include <gtest/gtest.h>

#include "sdk/formatter/AlignmentShift.h"
#include "sdk/formatter/CExFat.h"
#include "tests/formatter/PlanTestSupport.h"

namespace {

using namespace formatter;
using namespace formattertest;

// The builder's layout before any shift.
ExFatFigures Built(std::uint32_t total)
{
    // Runs the builder alone, Setup first and then Build, to get figures with no alignment shift
    // applied. The tests compare them with those of PlanExFat to tell the shift's effect from the
    // basic layout.
    CExFat volume;
    volume.Setup(total, VolumeLabel());
    volume.Build();
    return volume.Figures();
}

TEST(ExFatPlan, SixteenMebisectorsWithA2048SectorUnit)
{
    // The heap starts at 128 + 2048 = 2176. The volume has 16777216 - 8064 = 16769152 sectors, so
    // (16769152 - 2176) / 64 leaves 261984 clusters. Cluster numbers start at 2, which puts root
    // cluster 4 two clusters into the heap: 8064 + 2176 + 2 * 64 = 10368.
    const ExFatFigures built = Built(16777216);
    EXPECT_EQ(built.clusterShift, 6);
    EXPECT_EQ(built.fatOffset, 128u);
    EXPECT_EQ(built.fatLength, 2048u);
    EXPECT_EQ(built.clusterHeapOffset, 2176u);
    EXPECT_EQ(built.clusterCount, 261984u);
    EXPECT_EQ(built.bitmapCluster, 2u);
    EXPECT_EQ(built.upcaseCluster, 3u);
    EXPECT_EQ(built.rootCluster, 4u);
    EXPECT_EQ(built.rootSector, 10368u);
    // 10368 rounds up to 12288 on a 2048-sector unit and the root cluster ends at 10432, so the
    // shift is 12288 - 10432 = 1856.
    EXPECT_EQ(AlignmentShift(built.rootSector, 2048, 64), 1856u);

    // The shift replaces the default FatOffset of 128 but is added to the heap offset: 2176 + 1856
    // = 4032. The FAT keeps its length and ends at 1856 + 2048 = 3904, so 128 sectors stay unused
    // before the heap. The later heap costs 29 clusters: (16769152 - 4032) / 64 = 261955.
    const ExFatPlan p = PlanExFat(Inputs(16777216, 2048));
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.figures.shift, 1856u);
    EXPECT_EQ(p.figures.fatOffset, 1856u);
    EXPECT_EQ(p.figures.clusterHeapOffset, 4032u);
    EXPECT_EQ(p.figures.clusterCount, 261955u);
    EXPECT_EQ(p.figures.fatLength, 2048u);
    EXPECT_EQ(p.figures.rootSector, 12224u);
    // One bit per cluster, rounded up to whole bytes: 261955 / 8 gives 32745, where the count
    // before the shift would give 261984 / 8 = 32748.
    EXPECT_EQ(p.figures.bitmapBytes, 32745u) << "the bitmap covers the final cluster count, not the first one";
    EXPECT_FALSE(WrittenAt(p.plan, 9920).empty()) << "the FAT's first sector at 8064 + 1856";
}

// The totals after the first come in pairs on either side of a threshold, so an off-by-one in a
// comparison shows up. The shift is a power of two in sectors: 4 means 16 sectors or 8 KiB, 10
// means 1024 sectors or 512 KiB. The last total is the largest a 32-bit sector count can hold.
TEST(ExFatPlan, ClusterShiftFollowsTheTotal)
{
    const std::pair<std::uint32_t, int> cases[] = {
        {10112, 4},     {1048511, 4},   {1048512, 6},    {33554431, 6},    {33554432, 8},
        {268435455, 8}, {268435456, 9}, {1073741823, 9}, {1073741824, 10}, {4294967295u, 10},
    };
    for (const auto& [total, shift] : cases) {
        CExFat volume;
        EXPECT_EQ(volume.Setup(total, VolumeLabel()), shift) << total;
    }
}

// The shift is the distance from the root directory's end (R + one cluster) to R rounded up
// to the unit; when that is 0 or negative it is one whole unit, which keeps the first data
// cluster on the unit only where the root's end was on it or the unit divides the cluster.
// Below 24 sectors units are added: the shift
// becomes FatOffset, which must clear the backup boot region.
TEST(ExFatPlan, ShiftStartsTheFirstDataClusterOnTheUnitAndKeepsTheFatOutOfTheBootRegions)
{
    struct Case {
        std::uint32_t total;
        std::uint32_t unit;
        std::uint64_t shift;  // 0: none, the FAT stays at its default offset
        bool dataOnUnit;      // the cluster after the root starts on a multiple of the unit
        const char* why;
    };
    // For 892784 sectors the root ends at 8688, 16 short of 8704. A FatOffset of 16 would fall
    // inside the two 12-sector boot regions, which take volume sectors 0 to 23, so one unit is
    // added: 16 + 512 = 528. With the 3-sector unit, 8720 rounds up to 8721, and 8721 - 8736 = -15
    // becomes 3, then grows in threes to 24.
    const Case cases[] = {
        {16777216, 2048, 1856, true, "the worked example: R 10368 rounds up to 12288"},
        {14688192, 2048, 2048, true, "R 10176 + 64 ends on 10240: 0 becomes one whole unit"},
        {15700000, 2048, 2048, false, "R 10240 on the unit: 10240 - 10240 - 64 is negative, one whole unit"},
        {16777216, 128, 128, false, "R 10368 on the unit, a cluster of half a unit: negative, one whole unit"},
        {16777216, 64, 64, true, "a unit of one cluster: negative, one whole unit"},
        {892784, 512, 528, true, "R 8672 + 16 is 16 short of 8704: 16 would put the FAT in the backup region"},
        {1000000, 16, 32, true, "R 8720 on a 16-sector unit: one unit, then one more to clear the backup region"},
        {1000000, 3, 24, true, "a 3-sector unit: negative, then units up to 24"},
        {16777216, 0, 0, false, "no unit"},
        {10112, 2048, 0, false, "the shift would leave no data cluster"},
    };
    for (const Case& c : cases) {
        const ExFatPlan p = PlanExFat(Inputs(c.total, c.unit));
        ASSERT_EQ(p.result, 0) << c.why;
        const ExFatFigures& f = p.figures;
        EXPECT_EQ(f.shift, c.shift) << c.why;
        // Unshifted cases must keep the builder's own FatOffset. They also have to leave the loop
        // here, because one of them has unit 0 and the remainder below would divide by zero.
        if (c.shift == 0) {
            EXPECT_EQ(f.fatOffset, Built(c.total).fatOffset) << c.why;
            continue;
        }
        EXPECT_EQ(f.fatOffset, c.shift) << c.why;
        EXPECT_EQ((f.rootSector + f.clusterSectors) % c.unit == 0, c.dataOnUnit) << c.why;
        // The root moves by exactly the shift, although the FAT itself moves by less: its offset
        // goes from the default to the shift, not to their sum.
        EXPECT_EQ(f.rootSector, Built(c.total).rootSector + c.shift) << c.why;
    }
}

// Just above an alignment step the shifted root lies in the target's last 256 sectors: the
// volume keeps its alignment and the zero fill stops at the target's end.
TEST(ExFatPlan, SizesJustAboveAnAlignmentStepKeepTheShift)
{
    struct Case {
        std::uint32_t total;
        std::uint32_t unit;
        std::uint64_t shift;
    };
    // Clusters are 16 sectors here. For 10256 the root moves from 8240 to 10224 and ends at 10240,
    // which leaves exactly one data cluster. At 10479 a zero fill of 256 sectors from 10224 would
    // end at 10480, one past the target. The 8192 and 65536 units have the same two limits: 16400
    // and 16623, 65552 and 65775.
    const Case cases[] = {
        {10256, 2048, 1984},   {10300, 2048, 1984},   {10479, 2048, 1984},
        {16400, 8192, 8128},   {16623, 8192, 8128},   {65552, 65536, 57264},
        {65775, 65536, 57264},
    };
    for (const Case& c : cases) {
        const ExFatPlan p = PlanExFat(Inputs(c.total, c.unit));
        ASSERT_EQ(p.result, 0) << c.total;
        const ExFatFigures& f = p.figures;
        EXPECT_EQ(f.shift, c.shift) << c.total;
        EXPECT_EQ((f.rootSector + f.clusterSectors) % c.unit, 0u) << c.total << ": the first data cluster on the unit";
        // Clusters are numbered from 2, so the last one is clusterCount + 1. Cluster rootCluster +
        // 1 exists only when clusterCount is at least rootCluster.
        EXPECT_GE(f.clusterCount, f.rootCluster) << c.total << ": a data cluster after the root";
        EXPECT_EQ(f.zeroFillEnd, c.total) << c.total;
        EXPECT_TRUE(p.plan.WithinTarget(c.total)) << c.total;
        std::uint64_t covered = 0;
        // A step with an empty head writes only zeros. The end moves on only when such a step
        // starts exactly where the last one stopped, so a gap or a wrong order leaves covered
        // short of the target.
        for (const auto& s : p.plan.Steps()) {
            if (s.head.empty() && s.first == covered) covered = s.End();
        }
        EXPECT_EQ(covered, c.total) << c.total << ": zero writes from sector 0 to the end";
    }
}

// A 64-sector cluster holds 32768 bytes of bitmap, enough for 262144 clusters. A larger count
// needs a second bitmap cluster, which moves the up-case table and the root one cluster further,
// from 3 and 4 to 4 and 5.
TEST(ExFatPlan, BitmapSizeDecidesTheMetadataClusters)
{
    struct Case {
        std::uint32_t total;
        std::uint32_t unit;
        std::uint32_t bitmapClusters;
        std::uint64_t bitmapBytes;
        std::uint32_t upcase;
        std::uint32_t root;
        std::uint64_t rootSector;
        std::uint32_t fat[4];  // entries 2 to 5
        std::uint8_t bitmap;   // the bitmap's first byte
    };
    constexpr std::uint32_t E = 0xFFFFFFFF;
    // Bit 0 of the bitmap stands for cluster 2. 0x07 marks clusters 2 to 4 and 0x0F marks 2 to 5.
    // 0x0D leaves bit 1 clear, so cluster 3 is free there, in step with its FAT entry of 0.
    const Case cases[] = {
        {16777216, 2048, 1, 32745, 3, 4, 12224, {E, E, E, 0}, 0x07},
        // 12 GiB: the bitmap takes two clusters, chained.
        {25000000, 0, 2, 48807, 4, 5, 11456, {3, E, E, E}, 0x0F},
        // Two clusters for the first count, one for the count after the shift: the second is
        // freed, the up-case table and the root keep their clusters.
        {16787584, 2048, 1, 32765, 4, 5, 12224, {E, 0, E, E}, 0x0D},
    };
    for (const Case& c : cases) {
        const ExFatPlan p = PlanExFat(Inputs(c.total, c.unit));
        ASSERT_EQ(p.result, 0) << c.total;
        EXPECT_EQ(p.figures.bitmapCluster, 2u) << c.total;
        EXPECT_EQ(p.figures.bitmapClusters, c.bitmapClusters) << c.total;
        EXPECT_EQ(p.figures.bitmapBytes, c.bitmapBytes) << c.total;
        EXPECT_EQ(p.figures.upcaseCluster, c.upcase) << c.total;
        EXPECT_EQ(p.figures.rootCluster, c.root) << c.total;
        EXPECT_EQ(p.figures.rootSector, c.rootSector) << c.total;
        // Offsets in the figures count from the start of the volume, while plan steps use sectors
        // of the whole target, so the partition offset has to be added. rootSector already
        // includes it.
        const std::uint32_t heap = CExFat::kPartitionOffset + p.figures.clusterHeapOffset;
        const auto fat = WrittenAt(p.plan, CExFat::kPartitionOffset + p.figures.fatOffset);
        ASSERT_EQ(fat.size(), 512u);
        EXPECT_EQ(Le(fat, 0, 4), 0xFFFFFFF8u);
        EXPECT_EQ(Le(fat, 4, 4), E);
        // Entries 0 and 1 are reserved, so the entry of cluster 2 sits at byte 8 of the FAT.
        // 0xFFFFFFFF ends a chain, 0 is a free cluster, and the 3 in the 12 GiB case links cluster
        // 2 to cluster 3.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Le(fat, 8 + 4 * i, 4), c.fat[i]) << c.total << " cluster " << i + 2;
        EXPECT_EQ(WrittenAt(p.plan, heap).at(0), c.bitmap) << c.total;
        const auto upcase = WrittenAt(p.plan, heap + (c.upcase - 2) * p.figures.clusterSectors);
        ASSERT_EQ(upcase.size(), 12u * 512) << c.total;
        const auto root = WrittenAt(p.plan, static_cast<std::uint32_t>(c.rootSector));
        ASSERT_EQ(root.size(), 512u);
        // Root entries are 32 bytes each: the label at 0, the bitmap at 32, the up-case table at
        // 64. The bitmap's byte length and the table's first cluster must agree with the figures,
        // as must the root cluster at byte 96 of the boot sector, since a reader finds everything
        // through these fields.
        EXPECT_EQ(Le(root, 32 + 24, 8), c.bitmapBytes);
        EXPECT_EQ(Le(root, 64 + 20, 4), c.upcase);
        EXPECT_EQ(Le(WrittenAt(p.plan, CExFat::kPartitionOffset), 96, 4), c.root);
    }
}

TEST(ExFatPlan, WritesTheZeroFillFirstAndTheMainBootRegionLast)
{
    const ExFatPlan p = PlanExFat(Inputs(16777216, 2048));
    ASSERT_EQ(p.result, 0);
    std::vector<StepShape> expected;
    // The fill ends at 12224 + 256 = 12480: 97 writes of 128 sectors reach 12416 and one of 64
    // does the rest. It runs over the places of all the structures below, so it has to come before
    // them or it would erase them.
    for (std::uint32_t s = 0; s + 128 <= 12480; s += 128) expected.push_back(Z(s, 128));
    expected.push_back(Z(12416, 64));  // through the root directory + 256
    expected.push_back(W(0, 1));
    expected.push_back(W(8076, 12));
    expected.push_back(W(12096, 1));  // bitmap
    expected.push_back(W(9920, 1));   // FAT
    expected.push_back(W(12160, 12)); // up-case table
    expected.push_back(W(12224, 1));  // root directory
    // Until this last step sector 8064 still holds the zeros of the fill, so a sequence that stops
    // earlier leaves no main boot sector behind.
    expected.push_back(W(8064, 12));
    EXPECT_EQ(Shapes(p.plan), expected);
}

TEST(ExFatPlan, ZeroFillReachesTheEndOfTheRootCluster)
{
    // The fill runs 256 sectors from the root's start or to the end of the root cluster, whichever
    // is further. Clusters of 64 sectors therefore get 256, those of 512 and 1024 their full size.
    const std::pair<std::uint32_t, std::uint64_t> cases[] = {
        {16777216, 12224 + 256},    // 64-sector clusters: 256 past the root's start
        {300000000, 14208 + 512},   // 512-sector clusters: the whole root cluster
        {1073741824, 19328 + 1024}, // 1024-sector clusters
    };
    for (const auto& [total, end] : cases) {
        const ExFatPlan p = PlanExFat(Inputs(total, total == 16777216 ? 2048 : 0));
        ASSERT_EQ(p.result, 0) << total;
        EXPECT_EQ(p.figures.zeroFillEnd, end) << total;
        std::uint64_t covered = 0;
        for (const auto& s : p.plan.Steps()) {
            if (s.head.empty() && s.first == covered) covered = s.End();
        }
        EXPECT_EQ(covered, end) << total << ": zero writes from sector 0 on";
    }
}

TEST(ExFatPlan, BootRegionAndRootDirectoryFields)
{
    const ExFatPlan p = PlanExFat(Inputs(16777216, 2048, "RozazuRAZ"));
    ASSERT_EQ(p.result, 0);
    const auto boot = WrittenAt(p.plan, 8064);
    ASSERT_EQ(boot.size(), 12u * 512);
    // Both 12-sector regions must be identical, checksum sector included, so a change to one boot
    // field has to reach both copies.
    EXPECT_EQ(boot, WrittenAt(p.plan, 8076)) << "backup region";
    EXPECT_EQ(Le(boot, 0, 3), 0x9076EBu);
    EXPECT_EQ(Text(boot, 3, 8), "EXFAT   ");
    for (std::size_t i = 11; i < 64; ++i) EXPECT_EQ(boot[i], 0) << "MustBeZero byte " << i;
    EXPECT_EQ(Le(boot, 64, 8), 8064u);
    // The volume length leaves out the sectors before the partition. The FAT and heap offsets that
    // follow count from the partition's start, not from sector 0.
    EXPECT_EQ(Le(boot, 72, 8), 16777216u - 8064);
    EXPECT_EQ(Le(boot, 80, 4), 1856u);
    EXPECT_EQ(Le(boot, 84, 4), 2048u);
    EXPECT_EQ(Le(boot, 88, 4), 4032u);
    EXPECT_EQ(Le(boot, 92, 4), 261955u);
    EXPECT_EQ(Le(boot, 96, 4), 4u);
    EXPECT_EQ(Le(boot, 100, 4), 0x6474DBFCu);
    EXPECT_EQ(Le(boot, 104, 2), 0x0100u);
    EXPECT_EQ(Le(boot, 106, 2), 0u);
    // Both sizes are stored as powers of two: 9 is a 512-byte sector, 6 is 64 sectors to a
    // cluster.
    EXPECT_EQ(boot[108], 9);
    EXPECT_EQ(boot[109], 6);
    EXPECT_EQ(boot[110], 1);
    EXPECT_EQ(boot[111], 0x80);
    EXPECT_EQ(boot[112], 0);
    // The boot sector and the eight extended boot sectors after it end in this signature. In
    // little-endian order its last two bytes are 55 AA, the usual boot signature at 510.
    for (int s = 0; s < 9; ++s) EXPECT_EQ(Le(boot, s * 512 + 508, 4), 0xAA550000u) << "sector " << s;
    for (int i = 0; i < 512; ++i) EXPECT_EQ(boot[9 * 512 + i] | boot[10 * 512 + i], 0) << "OEM and reserved sectors";
    // Sector 11 holds one 32-bit checksum repeated through all its 512 bytes, so 128 copies.
    for (int i = 1; i < 128; ++i) EXPECT_EQ(Le(boot, 11 * 512 + 4 * i, 4), Le(boot, 11 * 512, 4)) << "checksum copy " << i;

    const auto root = WrittenAt(p.plan, 12224);
    EXPECT_EQ(root[0], 0x83);
    EXPECT_EQ(root[1], 9);
    // The nine characters leave two elements zero, so the loop also checks that the unused part of
    // the 11-character label field is zero.
    const char16_t label[11] = u"RozazuRAZ";
    for (int i = 0; i < 11; ++i) EXPECT_EQ(Le(root, 2 + 2 * i, 2), std::uint64_t{label[i]}) << i;
    EXPECT_EQ(root[32], 0x81);
    EXPECT_EQ(Le(root, 32 + 20, 4), 2u);
    EXPECT_EQ(root[64], 0x82);
    EXPECT_EQ(Le(root, 64 + 4, 4), 0xE619D30Du);
    // The table's exact byte length: 5836 bytes fill 11 sectors and 204 bytes of a twelfth, hence
    // the 12-sector write.
    EXPECT_EQ(Le(root, 64 + 24, 8), 5836u);
    for (std::size_t i = 96; i < 512; ++i) EXPECT_EQ(root[i], 0) << i;

    const auto unlabelled = WrittenAt(PlanExFat(Inputs(16777216, 2048, "")).plan, 12224);
    // Without a label the entry stays in place with its in-use bit cleared, 0x83 less 0x80, and
    // the bitmap entry still comes second.
    EXPECT_EQ(unlabelled[0], 0x03);
    for (int i = 1; i < 32; ++i) EXPECT_EQ(unlabelled[i], 0) << i;
}

TEST(ExFatPlan, MbrDescribesThePartitionUpToItsLastSector)
{
    struct Case {
        std::uint32_t total;
        std::uint8_t lastChs[3];
    };
    // The geometry is 128 heads of 63 sectors, 8064 to a cylinder. Sector 19999 is 2 * 8064 +
    // 3871, and 3871 is 61 * 63 + 28, so head 61 and, counting from 1, sector 29. Past the limit,
    // the second byte 0xFF joins sector 63 with the top two bits of cylinder 1023.
    const Case cases[] = {
        {20000, {61, 29, 2}},              // sector 19999: cylinder 2, head 61, sector 29
        {16777216, {127, 0xFF, 0xFF}},     // past cylinder 1023: 1023/127/63
    };
    for (const Case& c : cases) {
        const auto mbr = WrittenAt(PlanExFat(Inputs(c.total)).plan, 0);
        ASSERT_EQ(mbr.size(), 512u);
        EXPECT_EQ(Le(mbr, 440, 4), 0xC3072E18u);
        EXPECT_EQ(mbr[446], 0x80);
        EXPECT_EQ(Le(mbr, 447, 3), 0x010100u) << "cylinder 1, head 0, sector 1";
        EXPECT_EQ(mbr[450], 0x07);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(mbr[451 + i], c.lastChs[i]) << c.total;
        EXPECT_EQ(Le(mbr, 454, 4), 8064u);
        EXPECT_EQ(Le(mbr, 458, 4), c.total - 8064u);
        for (int i = 462; i < 510; ++i) EXPECT_EQ(mbr[i], 0) << "entries 1 to 3";
        EXPECT_EQ(Le(mbr, 510, 2), 0xAA55u);
    }
}

TEST(ExFatPlan, RefusesTargetsBelowTheSmallestVolume)
{
    // Totals 0 and 1 are smaller than the partition offset, where total - 8064 in unsigned 32-bit
    // arithmetic would wrap to a huge volume. 10111 is one sector short of 8064 + 2048. A refused
    // plan must have no steps at all.
    for (const std::uint32_t total : {0u, 1u, 8064u, 10111u}) {
        const ExFatPlan p = PlanExFat(Inputs(total, 2048));
        EXPECT_EQ(p.result, 1) << total;
        EXPECT_TRUE(p.plan.Steps().empty()) << total;
    }
    EXPECT_EQ(PlanExFat(Inputs(10112, 2048)).result, 0) << "2048 volume sectors";
}

}  // namespace
