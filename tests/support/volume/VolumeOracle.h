// Test helper: what the file-system tools of the system say about a volume image, parsed.
// fsck.exfat, fsck.fat and dump.exfat take no offset: give them an image that starts at the
// partition. blkid probes the file it is given; sfdisk and mtools read a whole-disk image.
//
//   EXPECT_TRUE(volumetest::FsckFat(partition).Clean());
//   auto table = volumetest::Sfdisk(disk);          // table->partitions[0].start
//   auto tags = volumetest::Blkid(partition);       // tags["TYPE"] == "vfat"
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace volumetest {

// fsck.exfat -n or fsck.fat -n. unexpected: every line besides the version and summary
// lines, fsck.fat's "Free cluster summary uninitialized" (a FAT32 free count left
// unknown) and its remark that the boot sector's label is not the root directory's (the
// flash FAT writers put the type's name there), which alone makes it exit with 1; some
// warnings come with exit status 0, so a clean volume needs both.
struct FsckReport {
    int exitStatus = -1;
    bool summary = false;
    bool bootLabelRemark = false;
    std::vector<std::string> unexpected;
    std::string output;

    bool Clean() const
    {
        return (exitStatus == 0 || (exitStatus == 1 && bootLabelRemark)) && summary && unexpected.empty();
    }
};
FsckReport FsckExfat(const std::filesystem::path& volume);
FsckReport FsckFat(const std::filesystem::path& volume);

// dump.exfat: the boot sector's figures (sectors count from the partition) and the root's
// critical entries.
struct ExfatDump {
    std::uint64_t volumeLength = 0;
    std::uint64_t fatOffset = 0;
    std::uint64_t fatLength = 0;
    std::uint64_t clusterHeapOffset = 0;
    std::uint64_t clusterCount = 0;
    std::uint64_t rootCluster = 0;
    std::uint64_t serial = 0;
    std::uint64_t sectorBits = 0;
    std::uint64_t clusterBits = 0;
    std::uint64_t labelEntryType = 0;
    std::string label;  // UTF-8
    std::uint64_t labelLength = 0;
    std::uint64_t bitmapCluster = 0;
    std::uint64_t bitmapBytes = 0;
    std::uint64_t upcaseCluster = 0;
    std::uint64_t upcaseBytes = 0;
    std::uint64_t freeClusters = 0;
};
std::optional<ExfatDump> DumpExfat(const std::filesystem::path& volume);

// blkid -p: the low-level probe's tags (TYPE, LABEL, LABEL_FATBOOT, UUID, VERSION, ...);
// non-ASCII bytes come back escaped.
std::map<std::string, std::string> Blkid(const std::filesystem::path& file);

struct MbrPartition {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::string type;  // hexadecimal, as sfdisk prints it ("c", "7")
    bool bootable = false;
};
struct PartitionTable {
    std::string label;  // "dos"
    std::string id;     // "0xc3072e18"
    std::vector<MbrPartition> partitions;
};
// sfdisk --json.
std::optional<PartitionTable> Sfdisk(const std::filesystem::path& disk);

// mtools on the FAT volume that starts offset bytes into image: a host file into the root
// directory, a root file out to the host, and the root's listing (mdir -b).
bool MtoolsCopyIn(const std::filesystem::path& image, std::uint64_t offset, const std::filesystem::path& from,
                  const std::string& name);
bool MtoolsCopyOut(const std::filesystem::path& image, std::uint64_t offset, const std::string& name,
                   const std::filesystem::path& to);
std::vector<std::string> MtoolsList(const std::filesystem::path& image, std::uint64_t offset);
// mlabel -s: the volume label the root directory holds, trailing blanks cut ("" when none
// or unreadable).
std::string MtoolsLabel(const std::filesystem::path& image, std::uint64_t offset);

// length bytes of source from offset into a new file target, its holes kept as holes: the
// partition of a whole-disk image, for the tools that take no offset.
bool ExtractRange(const std::filesystem::path& source, std::uint64_t offset, std::uint64_t length,
                  const std::filesystem::path& target);

}  // namespace volumetest
