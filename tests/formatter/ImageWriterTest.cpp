// Formatted image files judged by the system's tools: fsck.exfat and fsck.fat clean,
// dump.exfat's figures equal to the plan's, blkid's tags, sfdisk's partition, an mtools
// round trip at the partition's offset, and zeros wherever the layout has them on an
// image that was full of a pattern before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "sdk/formatter/ExFatPlanner.h"
#include "sdk/formatter/FatPlanner.h"
#include "sdk/formatter/ImageFileSink.h"
#include "sdk/formatter/PlanWriter.h"
#include "sdk/formatter/UpcaseTable.h"
#include "tests/formatter/ImageFiles.h"
#include "tests/formatter/PlanTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/volume/ToolRun.h"
#include "tests/support/volume/VolumeOracle.h"

namespace {

using namespace formatter;
using namespace formattertest;
namespace fs = std::filesystem;

// Runs a table of target sizes through the exFAT and FAT planners and has outside tools read the
// results. A case becomes FormatInputs, the planner turns them into a plan with its figures, and
// WriteBoth replays that plan into two files: a whole disk filled with a pattern first, and a
// partition image that starts out absent. The tools then judge the partition image and the
// partition cut out of the disk image, and their answers are compared with the planner's figures.
// A last test compares the up-case table with the one mkfs.exfat writes.
constexpr std::uint8_t kPattern = 0x5A;
// The FAT test expects this as the UUID 1234-ABCD; the exFAT test expects the serial 0x6474DBFC in
// all its cases.
constexpr std::uint32_t kVolumeId = 0x1234ABCD;

// One row of a case table. total counts the sectors of the whole target, those before the
// partition included. shownLabel is kept apart from label because they can differ: "UNKNOW_X01" is
// expected to show as no label at all. The members with defaults come last so that rows can leave
// them off.
struct ImageCase {
    const char* name;
    bool exfat;
    std::uint32_t total;
    std::uint32_t unit;
    std::uint8_t eraseByte;
    const char* label;
    const char* shownLabel;  // as the tools print it; "" for none
    FormatPath path = FormatPath::Plain;
    bool mtools = false;     // FAT: the copy round trip (small images)
    std::uint32_t domainUnit = 2048;
    bool dataOnUnit = true;  // exFAT: the shift puts the first data cluster on the unit
};

// GoogleTest finds this by its name and parameter type and prints the case's name in messages;
// without it, the struct would appear as raw bytes.
void PrintTo(const ImageCase& c, std::ostream* out)
{
    *out << c.name;
}

// from is capped at the size, so the start never passes the end. An empty range counts as all
// zero.
bool AllZero(const std::vector<std::uint8_t>& bytes, std::size_t from = 0)
{
    return std::all_of(bytes.begin() + static_cast<long>(std::min(from, bytes.size())), bytes.end(),
                       [](std::uint8_t b) { return b == 0; });
}

// Writes a volume ID the way blkid shows a FAT UUID, high half first: 0x1234ABCD gives
// "1234-ABCD".
std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X-%04X", value >> 16, value & 0xFFFF);
    return text;
}

class ImageWriter : public ::testing::TestWithParam<ImageCase> {
protected:
    // Both tests start from these inputs, so a new ImageCase field that should reach a planner has
    // to be copied here.
    FormatInputs In() const
    {
        const ImageCase& c = GetParam();
        FormatInputs in = Inputs(c.total, c.unit, c.label);
        in.eraseUnitByte = c.eraseByte;
        in.volumeId = kVolumeId;
        in.path = c.path;
        in.domainUnit = c.domainUnit;
        return in;
    }

    // The plan through a sink into file, whose first sector is the target's sector base.
    void Write(const SectorPlan& plan, const fs::path& file, std::uint32_t base)
    {
        std::string error;
        auto sink = ImageFileSink::Open(file, GetParam().total, base, &error);
        ASSERT_TRUE(sink) << error;
        ASSERT_EQ(WritePlan(plan, *sink), 0);
    }

    // A whole-disk image that held the pattern wherever the plan reaches, and the same plan
    // into an image of the partition alone.
    void WriteBoth(const SectorPlan& plan, std::uint32_t partitionStart)
    {
        // The pattern goes 1024 sectors past the furthest step, or to the target's end if that is
        // nearer. A case of 300000000 sectors, about 143 GiB, is thus filled only as far as its
        // plan reaches.
        std::uint64_t reach = 0;
        for (const auto& s : plan.Steps()) reach = std::max(reach, s.End());
        // Must come before the plan is written: the sink keeps what the file held, so a sector the
        // plan fails to cover still shows the pattern.
        FillPattern(disk_, std::min<std::uint64_t>(reach + 1024, GetParam().total), kPattern);
        Write(plan, disk_, 0);
        // The sink leaves out steps below partitionStart, so this file begins with the partition's
        // boot sector and holds no partition table.
        Write(plan, partition_, partitionStart);
    }

    // Reads disk_, the only one of the two images that holds the partition table. type is the
    // hexadecimal ID as sfdisk prints it, without a prefix.
    void ExpectPartition(std::uint32_t start, std::uint32_t size, const std::string& type)
    {
        const auto table = volumetest::Sfdisk(disk_);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->label, "dos");
        EXPECT_EQ(table->id, "0xc3072e18");
        // Stops here on any other count, as the lines below index the first partition.
        ASSERT_EQ(table->partitions.size(), 1u);
        EXPECT_EQ(table->partitions[0].start, start);
        EXPECT_EQ(table->partitions[0].size, size);
        EXPECT_EQ(table->partitions[0].type, type);
        EXPECT_TRUE(table->partitions[0].bootable);
    }

    // The partition of the pattern-filled disk image, for the tools that take no offset.
    fs::path ExtractedPartition(std::uint32_t start)
    {
        // Each call names the same file, so finish reading an earlier copy before calling again,
        // as the FAT test does.
        const fs::path extracted = dir_.Path() / "extracted.img";
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. The offsets
        // are widened first: 16777216 sectors are 8 GiB, too many bytes for 32 bits.
        EXPECT_TRUE(volumetest::ExtractRange(disk_, std::uint64_t{start} * 512,
                                             std::uint64_t{GetParam().total - start} * 512, extracted));
        return extracted;
    }

    // Has to stay ahead of the two paths, whose initialisers call dir_.Path(); members are
    // initialised in the order they are declared.
    testsupport::TempFolder dir_;
    fs::path disk_ = dir_.Path() / "disk.img";
    fs::path partition_ = dir_.Path() / "partition.img";
};

// A type of its own gives the exFAT test its own case table; on a shared fixture type each table
// would run both tests.
class ExFatImage : public ImageWriter {};

TEST_P(ExFatImage, PassesTheExFatTools)
{
    const ImageCase& c = GetParam();
    const ExFatPlan p = PlanExFat(In());
    ASSERT_EQ(p.result, 0);
    WriteBoth(p.plan, CExFat::kPartitionOffset);
    const ExFatFigures& f = p.figures;

    // Checked twice: the partition image had nothing in it before, while the extracted one would
    // betray sectors that the plan forgot to zero.
    const auto fsck = volumetest::FsckExfat(partition_);
    EXPECT_TRUE(fsck.Clean()) << fsck.output;
    const fs::path filled = ExtractedPartition(CExFat::kPartitionOffset);
    const auto fsckFilled = volumetest::FsckExfat(filled);
    EXPECT_TRUE(fsckFilled.Clean()) << "over the pattern: " << fsckFilled.output;

    const auto dump = volumetest::DumpExfat(partition_);
    ASSERT_TRUE(dump);
    // The volume is the target less the sectors before the partition: 10112 - 8064 = 2048 in the
    // smallest case.
    EXPECT_EQ(dump->volumeLength, c.total - 8064u);
    EXPECT_EQ(dump->fatOffset, f.fatOffset);
    EXPECT_EQ(dump->fatLength, f.fatLength);
    EXPECT_EQ(dump->clusterHeapOffset, f.clusterHeapOffset);
    EXPECT_EQ(dump->clusterCount, f.clusterCount);
    EXPECT_EQ(dump->rootCluster, f.rootCluster);
    EXPECT_EQ(dump->serial, 0x6474DBFCu);
    EXPECT_EQ(dump->sectorBits, 9u);
    EXPECT_EQ(dump->clusterBits, f.clusterShift);
    EXPECT_EQ(dump->bitmapCluster, 2u);
    // One bit for each cluster, rounded up to whole bytes: 1001 clusters would need 126.
    EXPECT_EQ(dump->bitmapBytes, (f.clusterCount + 7) / 8);
    EXPECT_EQ(dump->upcaseCluster, f.upcaseCluster);
    EXPECT_EQ(dump->upcaseBytes, 5836u);
    // Besides the bitmap, one cluster goes to the up-case table and one to the root directory.
    EXPECT_EQ(dump->freeClusters, f.clusterCount - f.bitmapClusters - 2);
    EXPECT_EQ(dump->label, c.shownLabel);
    // In exFAT the top bit of an entry's type means in use, so 0x03 is a label entry that is
    // present but unused.
    EXPECT_EQ(dump->labelEntryType, *c.shownLabel ? 0x83u : 0x03u);
    if (c.unit != 0 && f.shift != 0) {
        // Cluster n starts (n - 2) clusters into the heap, so the one after the root starts at
        // rootCluster - 1; a root at 5 puts it 4 clusters in. Adding 8064 turns the volume's
        // sector into the disk's, which is what the unit counts from. The comparison with
        // dataOnUnit also fails when a case that should miss the unit hits it.
        EXPECT_EQ((8064 + dump->clusterHeapOffset + (dump->rootCluster - 1) * f.clusterSectors) % c.unit == 0,
                  c.dataOnUnit)
            << "the first data cluster on the unit";
    }

    // An exFAT boot region takes 12 sectors, and its backup follows directly in sectors 12 to 23.
    EXPECT_EQ(ReadBytes(partition_, 0, 12 * 512), ReadBytes(partition_, 12 * 512, 12 * 512)) << "backup boot region";
    const auto tags = volumetest::Blkid(partition_);
    EXPECT_EQ(tags.at("TYPE"), "exfat");
    EXPECT_EQ(tags.at("UUID"), "6474-DBFC");
    const std::string shown = c.shownLabel;
    // An absent tag is tested with count, since at throws for a missing key. Labels with bytes
    // outside ASCII are left to the dump's label check above.
    if (shown.empty()) {
        EXPECT_EQ(tags.count("LABEL"), 0u);
    } else if (std::all_of(shown.begin(), shown.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
        EXPECT_EQ(tags.at("LABEL"), shown) << "blkid escapes other bytes";
    }
    ExpectPartition(8064, c.total - 8064, "7");

    // On the pattern: the FAT past the allocated entries, the bitmap past its first byte, and
    // the root cluster past its three entries are zero.
    const std::uint64_t cluster = std::uint64_t{f.clusterSectors} * 512;
    // Byte offset of cluster n within the volume. Numbering begins at 2, so heap(2) is the start
    // of the cluster heap.
    const auto heap = [&](std::uint32_t n) { return (std::uint64_t{f.clusterHeapOffset} + (n - 2) * f.clusterSectors) * 512; };
    // FAT entries take 4 bytes, and the root is the last cluster allocated, so entries 0 to
    // rootCluster may be set: a root at cluster 4 allows 20 bytes.
    EXPECT_TRUE(AllZero(ReadBytes(filled, std::uint64_t{f.fatOffset} * 512, f.fatLength * 512u), 4 * (f.rootCluster + 1)));
    // The first byte is enough for the clusters in use: a two-cluster bitmap, the up-case table
    // and the root set four bits.
    EXPECT_TRUE(AllZero(ReadBytes(filled, heap(2), static_cast<std::size_t>(cluster * f.bitmapClusters)), 1));
    // Three directory entries of 32 bytes make the 96.
    EXPECT_TRUE(AllZero(ReadBytes(filled, heap(f.rootCluster), static_cast<std::size_t>(cluster)), 96));
    EXPECT_TRUE(AllZero(ReadBytes(filled, heap(f.upcaseCluster), static_cast<std::size_t>(cluster)), 5836));
}

// The totals named AboveStep lie just over a multiple of their unit: 10256 is 5 x 2048 + 16, 16400
// is 2 x 8192 + 16 and 65600 is 65536 + 64. A null label and an empty one are both expected to
// show as none.
const ImageCase kExFatCases[] = {
    {"Smallest", true, 10112, 2048, 0, "", ""},
    {"Small", true, 20000, 2048, 0, "RozazuRAZ", "RozazuRAZ"},
    // Just above an alignment step: the fill cut at the end of the target.
    {"AboveStep2048", true, 10256, 2048, 0, "LOW", "LOW"},
    {"TopOfStep2048", true, 10479, 2048, 0, "", ""},
    {"AboveStep8192", true, 16400, 8192, 0, "MID", "MID"},
    {"AboveStep65536", true, 65600, 65536, 0, "HIGH", "HIGH"},
    {"Unit16", true, 1000000, 16, 0, "\x01Gr\x81n\xE9\x7F", "☺GrünΘ⌂"},
    // The root starts on the unit: the shift is one whole unit, the data a cluster past it.
    {"RootOnTheUnit", true, 15700000, 2048, 0, "DATA", "DATA", FormatPath::Plain, false, 2048, false},
    {"EightGiB", true, 16777216, 2048, 0, "RozazuRAZ", "RozazuRAZ"},
    {"BitmapShrunk", true, 16787584, 2048, 0, "RozazuRAZ", "RozazuRAZ"},
    {"TwoClusterBitmap", true, 25000000, 0, 0, nullptr, ""},
    {"LargeClusters", true, 300000000, 8192, 0, "ELEVENBYTES", "ELEVENBYTES"},
};
// The case's name becomes the end of the test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, ExFatImage, ::testing::ValuesIn(kExFatCases),
                         [](const auto& info) { return std::string(info.param.name); });

class FatImage : public ImageWriter {};

// Unlike in the exFAT test, the partition's start comes from the plan. The figures count sectors
// from the start of the disk, so hiddenSectors is taken off wherever the partition's own image is
// read.
TEST_P(FatImage, PassesTheFatTools)
{
    const ImageCase& c = GetParam();
    const FatPlan p = PlanFat(In());
    ASSERT_EQ(p.result, 0);
    const FatFigures& f = p.figures;
    WriteBoth(p.plan, f.hiddenSectors);

    const auto fsck = volumetest::FsckFat(partition_);
    EXPECT_TRUE(fsck.Clean()) << fsck.output;
    const fs::path filled = ExtractedPartition(f.hiddenSectors);
    const auto fsckFilled = volumetest::FsckFat(filled);
    EXPECT_TRUE(fsckFilled.Clean()) << "over the pattern: " << fsckFilled.output;

    const char* version = f.type == FatType::Fat12 ? "FAT12" : f.type == FatType::Fat16 ? "FAT16" : "FAT32";
    const auto tags = volumetest::Blkid(partition_);
    EXPECT_EQ(tags.at("TYPE"), "vfat");
    EXPECT_EQ(tags.at("VERSION"), version);
    EXPECT_EQ(tags.at("UUID"), Hex(kVolumeId));
    // The boot sector names the type; the label lives in the root directory alone.
    if (*c.shownLabel) {
        EXPECT_EQ(tags.at("LABEL"), c.shownLabel);
    } else {
        EXPECT_EQ(tags.count("LABEL"), 0u);
    }
    EXPECT_EQ(tags.at("LABEL_FATBOOT"), version);
    // mtools takes a byte offset, so it reads the label straight from the whole-disk image.
    EXPECT_EQ(volumetest::MtoolsLabel(disk_, std::uint64_t{f.hiddenSectors} * 512), c.shownLabel);
    const char* type = f.type == FatType::Fat12 ? "1" : f.type == FatType::Fat16 ? "6" : "c";
    ExpectPartition(f.hiddenSectors, f.partSectors, type);
    // Only FAT32 has backup boot sectors: three of them, from sector 6 on.
    if (f.type == FatType::Fat32) {
        EXPECT_EQ(ReadBytes(partition_, 0, 3 * 512), ReadBytes(partition_, 6 * 512, 3 * 512)) << "backup boot sectors";
    }

    // On the pattern: each FAT copy past its first entries and the root directory past the
    // label entry are zero.
    const std::size_t entries = f.type == FatType::Fat12 ? 3 : f.type == FatType::Fat16 ? 4 : 12;
    for (const std::uint32_t copy : {f.fatStart, f.fatStart + f.fatSectors}) {
        EXPECT_TRUE(AllZero(ReadBytes(filled, std::uint64_t{copy - f.hiddenSectors} * 512, f.fatSectors * 512u), entries))
            << "copy at " << copy;
    }
    // A label takes one 32-byte entry; without one the whole root must be zero.
    EXPECT_TRUE(AllZero(ReadBytes(filled, std::uint64_t{f.rootStart - f.hiddenSectors} * 512, f.rootSectors * 512u),
                        *c.shownLabel ? 32 : 0));

    // The copies change disk_, so they come after the checks of the fresh format.
    if (!c.mtools) return;
    const std::uint64_t offset = std::uint64_t{f.hiddenSectors} * 512;
    // An empty file, one that needs a single cluster, and one that runs a byte into its sixth.
    // With 4 sectors to a cluster the last is 10241 bytes, so its chain has to be followed through
    // the FAT.
    const std::size_t sizes[] = {0, 1, std::size_t{f.clusterSectors} * 512 * 5 + 1};
    for (const std::size_t size : sizes) {
        const fs::path in = dir_.Path() / ("in" + std::to_string(size));
        std::string content(size, '\0');
        // The letters repeat every 23 bytes, which does not divide 512, so neighbouring sectors
        // differ: byte 0 is 'a' and byte 512 is 'g'. Sectors swapped with their neighbours would
        // show.
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 23);
        // The temporary stream closes at the end of this statement, so the content is on file
        // before mtools reads it.
        std::ofstream(in, std::ios::binary) << content;
        const std::string name = std::string("F").append(std::to_string(size)) + ".BIN";
        ASSERT_TRUE(volumetest::MtoolsCopyIn(disk_, offset, in, name));
    }
    EXPECT_EQ(volumetest::MtoolsList(disk_, offset).size(), std::size(sizes));
    for (const std::size_t size : sizes) {
        const fs::path out = dir_.Path() / ("out" + std::to_string(size));
        const std::string name = std::string("F").append(std::to_string(size)) + ".BIN";
        ASSERT_TRUE(volumetest::MtoolsCopyOut(disk_, offset, name, out));
        // Asks for one byte more than was written, so a file that came back too long differs as
        // well; ReadBytes returns only what is there.
        EXPECT_EQ(ReadBytes(out, 0, size + 1), ReadBytes(dir_.Path() / ("in" + std::to_string(size)), 0, size + 1));
    }
    const auto after = volumetest::FsckFat(ExtractedPartition(f.hiddenSectors));
    EXPECT_TRUE(after.Clean()) << "after the copies: " << after.output;
}

// 4194303 and 4194304 lie on either side of 2 GiB. Fat16 and Fat16Clears differ only in their path
// and in the copy round trip.
const ImageCase kFatCases[] = {
    {"Fat12", false, 20000, 0, 0, "RozazuRAZ", "RozazuRAZ", FormatPath::Plain, true},
    {"Fat12Largest", false, 32679, 0, 0, "UNKNOW_X01", "", FormatPath::Plain, true},
    {"Fat16TwoHeads", false, 40000, 0, 0, "", "", FormatPath::Plain, true},
    {"Fat16", false, 1000000, 0, 0, "RozazuRAZ", "RozazuRAZ", FormatPath::Plain, true},
    {"Fat16Clears", false, 1000000, 0, 0, "RozazuRAZ", "RozazuRAZ", FormatPath::PlainDeviceClears},
    {"Fat16Largest", false, 4194303, 0, 0, "BIG", "BIG"},
    {"Fat32Smallest", false, 4194304, 65536, 0x48, "RozazuRAZ", "RozazuRAZ"},
    {"Fat32HalvedClusters", false, 4205000, 8192, 0x44, "RozazuRAZ", "RozazuRAZ"},
    {"Fat32", false, 16777216, 2048, 0x44, "RozazuRAZ", "RozazuRAZ", FormatPath::Plain, true},
    // 128-sector root cluster at 10128, domain unit 64: the clear must reach 10256.
    {"Fat32Secure", false, 16777216, 0, 0x48, "RozazuRAZ", "RozazuRAZ", FormatPath::Secure, false, 64},
    {"Fat32NoPage", false, 16777216, 0, 0, nullptr, ""},
    {"Fat32Large", false, 300000000, 8192, 0x48, "ELEVENBYTES", "ELEVENBYTES"},
};
INSTANTIATE_TEST_SUITE_P(Sizes, FatImage, ::testing::ValuesIn(kFatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The up-case table where a volume's dump says it is.
std::vector<std::uint8_t> UpcaseOf(const fs::path& volume)
{
    // Without a dump the result is empty, which the caller's size check turns into a failure.
    const auto dump = volumetest::DumpExfat(volume);
    if (!dump) return {};
    // clusterBits is the shift from clusters to sectors: with the heap at 4096, table cluster 3
    // and a shift of 3, the table starts at sector 4104.
    const std::uint64_t sector = dump->clusterHeapOffset + ((dump->upcaseCluster - 2) << dump->clusterBits);
    return ReadBytes(volume, sector * 512, dump->upcaseBytes);
}

// The two volumes differ in size and layout, so each table is found through its own volume's dump
// before the bytes are compared.
TEST(ExFatUpcase, SameBytesAsMkfsExfatWrites)
{
    testsupport::TempFolder dir;
    const fs::path theirs = dir.Path() / "mkfs.img";
    // Creates the empty file, as resize_file needs one that exists; it then grows to 64 MiB.
    std::ofstream(theirs, std::ios::binary).close();
    fs::resize_file(theirs, 64u << 20);
    const auto made = volumetest::RunTool({TOLVANE_MKFS_EXFAT, theirs.string()});
    ASSERT_EQ(made.exitStatus, 0) << made.output;

    const fs::path ours = dir.Path() / "ours.img";
    std::string error;
    // With the partition's offset as base the file starts at the volume itself, where the dump
    // tool looks for it.
    auto sink = ImageFileSink::Open(ours, 20000, CExFat::kPartitionOffset, &error);
    ASSERT_TRUE(sink) << error;
    ASSERT_EQ(WritePlan(PlanExFat(Inputs(20000, 2048)).plan, *sink), 0);

    const auto expected = UpcaseOf(theirs);
    // Checked first, so that two failed dumps cannot pass as equal empty tables.
    ASSERT_EQ(expected.size(), 5836u);
    EXPECT_EQ(UpcaseOf(ours), expected);
    const auto table = UpcaseTable();
    // Given both ends of both ranges, equal compares the lengths too.
    EXPECT_TRUE(std::equal(table.begin(), table.end(), expected.begin(), expected.end()));
}

}  // namespace
