/*
 * Turns the printed output of file-system tools into values that tests can compare. Each tool is
 * started through RunTool, and its lines are then matched by prefix, split at a separator or
 * parsed as JSON. The two fsck functions share one line classifier and differ in the predicates
 * they pass; the mtools functions share an environment and a way of naming a volume inside a disk
 * image. ExtractRange starts no tool: it copies a partition into a file of its own, which the
 * tools that take no offset need first.
 */
#include "tests/support/volume/VolumeOracle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/volume/ToolRun.h"

namespace volumetest {
namespace {

bool StartsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool Contains(const std::string& s, const std::string& part)
{
    return s.find(part) != std::string::npos;
}

std::string Trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    // Without this check an all-blank string would give npos to substr, which throws.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Runs fsck; keeps the lines that isVersion, isSummary and isAccepted do not claim.
template <typename Version, typename Summary, typename Accepted>
FsckReport Fsck(const std::vector<std::string>& argv, Version isVersion, Summary isSummary, Accepted isAccepted)
{
    const ToolOutput run = RunTool(argv);
    FsckReport report;
    report.exitStatus = run.exitStatus;
    report.output = run.output;
    for (const std::string& line : run.Lines()) {
        // Order matters: isAccepted sees each line that is neither empty nor a version line,
        // before isSummary does. FsckFat relies on that call to notice the label remark.
        if (line.empty() || isVersion(line) || isAccepted(line)) continue;
        if (isSummary(line)) {
            report.summary = true;
            continue;
        }
        report.unexpected.push_back(line);
    }
    return report;
}

std::vector<std::string> MtoolsEnvironment()
{
    return {"MTOOLS_SKIP_CHECK=1", "MTOOLSRC=/dev/null"};
}

std::string AtOffset(const std::filesystem::path& image, std::uint64_t offset)
{
    // mtools reads image@@offset as a volume starting at that byte, so a partition at sector 2048
    // needs 2048 * 512, giving "disk.img@@1048576".
    return image.string() + "@@" + std::to_string(offset);
}

bool WriteAll(int fd, const char* data, std::size_t size, off_t offset)
{
    // pwrite may store less than asked. If 4096 bytes are wanted and 1000 go out, the next round
    // writes 3096 bytes at offset + 1000. A result of zero counts as failure, so the loop cannot
    // spin.
    while (size > 0) {
        const ssize_t put = pwrite(fd, data, size, offset);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<std::size_t>(put);
        offset += put;
    }
    return true;
}

}  // namespace

FsckReport FsckExfat(const std::filesystem::path& volume)
{
    return Fsck(
        {TOLVANE_FSCK_EXFAT, "-n", volume.string()},
        [](const std::string& l) { return StartsWith(l, "exfatprogs version"); },
        [](const std::string& l) { return Contains(l, ": clean. directories "); },
        [](const std::string&) { return false; });
}

FsckReport FsckFat(const std::filesystem::path& volume)
{
    // The remark on a boot-sector label that is not the root's, and what fsck.fat would do.
    const auto isLabelRemark = [](const std::string& l) {
        return (StartsWith(l, "Volume label '") && Contains(l, "' stored in boot sector and different.")) ||
               (StartsWith(l, "Label in boot sector is '") && Contains(l, "but there is no volume label in root")) ||
               StartsWith(l, "  Auto-copying volume label from root directory to boot sector.") ||
               StartsWith(l, "  Auto-removing label from boot sector.");
    };
    bool remark = false;
    FsckReport report = Fsck(
        {TOLVANE_FSCK_FAT, "-n", volume.string()},
        [](const std::string& l) { return StartsWith(l, "fsck.fat "); },
        [](const std::string& l) { return Contains(l, " files, ") && Contains(l, " clusters"); },
        [&](const std::string& l) {
            // Accumulates with |= because later lines would otherwise reset it; it is copied into
            // the report once Fsck has returned.
            remark |= isLabelRemark(l);
            return StartsWith(l, "Free cluster summary uninitialized") || isLabelRemark(l) ||
                   l == "Leaving filesystem unchanged.";
        });
    report.bootLabelRemark = remark;
    return report;
}

std::optional<ExfatDump> DumpExfat(const std::filesystem::path& volume)
{
    const ToolOutput run = RunTool({TOLVANE_DUMP_EXFAT, volume.string()});
    if (run.exitStatus != 0) return std::nullopt;
    std::map<std::string, std::string> fields;
    for (const std::string& line : run.Lines()) {
        // Splits at the first colon only, so a volume label that itself contains a colon stays
        // whole.
        const auto colon = line.find(':');
        if (colon == std::string::npos || StartsWith(line, "---")) continue;
        fields[Trim(line.substr(0, colon))] = Trim(line.substr(colon + 1));
    }
    bool complete = true;
    // Looks up one figure; a missing key clears complete, and the whole dump is then given up
    // after all the lookups.
    const auto number = [&](const char* key) -> std::uint64_t {
        const auto it = fields.find(key);
        if (it == fields.end()) {
            complete = false;
            return 0;
        }
        // Base 0 lets the prefix decide, so "0x83" gives 131 and "128" gives 128. Text that does
        // not start with a number gives 0 and does not clear complete.
        return std::strtoull(it->second.c_str(), nullptr, 0);
    };
    ExfatDump dump;
    dump.volumeLength = number("Volume Length(sectors)");
    dump.fatOffset = number("FAT Offset(sector offset)");
    dump.fatLength = number("FAT Length(sectors)");
    dump.clusterHeapOffset = number("Cluster Heap Offset (sector offset)");
    dump.clusterCount = number("Cluster Count");
    dump.rootCluster = number("Root Cluster (cluster offset)");
    dump.serial = number("Volume Serial");
    dump.sectorBits = number("Sector Size Bits");
    dump.clusterBits = number("Sector per Cluster bits");
    dump.labelEntryType = number("Volume entry type");
    // Read without number(), so a missing label line gives an empty label and does not fail the
    // dump.
    dump.label = fields["Volume label"];
    dump.labelLength = number("Volume label character count");
    dump.bitmapCluster = number("Bitmap start cluster");
    dump.bitmapBytes = number("Bitmap size");
    dump.upcaseCluster = number("Upcase table start cluster");
    dump.upcaseBytes = number("Upcase table size");
    dump.freeClusters = number("Free Clusters");
    if (!complete) return std::nullopt;
    return dump;
}

std::map<std::string, std::string> Blkid(const std::filesystem::path& file)
{
    std::map<std::string, std::string> tags;
    for (const std::string& line : RunTool({TOLVANE_BLKID, "-p", "-o", "export", file.string()}).Lines()) {
        const auto eq = line.find('=');
        // Cuts at the first equals sign, so "LABEL=a=b" gives the value "a=b".
        if (eq != std::string::npos) tags[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return tags;
}

std::optional<PartitionTable> Sfdisk(const std::filesystem::path& disk)
{
    const ToolOutput run = RunTool({TOLVANE_SFDISK, "--json", disk.string()});
    if (run.exitStatus != 0) return std::nullopt;
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
    // tests.
    const auto json = nlohmann::json::parse(run.output, nullptr, false);
    if (json.is_discarded() || !json.contains("partitiontable")) return std::nullopt;
    const auto& t = json["partitiontable"];
    PartitionTable table;
    table.label = t.value("label", "");
    table.id = t.value("id", "");
    for (const auto& p : t.value("partitions", nlohmann::json::array())) {
        table.partitions.push_back(
            {p.value("start", std::uint64_t{0}), p.value("size", std::uint64_t{0}), p.value("type", ""), p.value("bootable", false)});
    }
    return table;
}

bool MtoolsCopyIn(const std::filesystem::path& image, std::uint64_t offset, const std::filesystem::path& from,
                  const std::string& name)
{
    // -n and -o make mcopy overwrite existing files without asking; "::" names the root of the
    // image given by -i.
    return RunTool({TOLVANE_MCOPY, "-n", "-o", "-i", AtOffset(image, offset), from.string(), "::" + name},
                   MtoolsEnvironment())
               .exitStatus == 0;
}

bool MtoolsCopyOut(const std::filesystem::path& image, std::uint64_t offset, const std::string& name,
                   const std::filesystem::path& to)
{
    return RunTool({TOLVANE_MCOPY, "-n", "-o", "-i", AtOffset(image, offset), "::" + name, to.string()},
                   MtoolsEnvironment())
               .exitStatus == 0;
}

std::vector<std::string> MtoolsList(const std::filesystem::path& image, std::uint64_t offset)
{
    std::vector<std::string> names;
    const ToolOutput run = RunTool({TOLVANE_MDIR, "-b", "-i", AtOffset(image, offset), "::"}, MtoolsEnvironment());
    for (const std::string& line : run.Lines()) {
        // mdir -b prints "::/A.TXT", and dropping three characters leaves "A.TXT". Other lines,
        // such as error messages, are skipped, so a failed run can look like an empty directory.
        if (StartsWith(line, "::/")) names.push_back(line.substr(3));
    }
    return names;
}

std::string MtoolsLabel(const std::filesystem::path& image, std::uint64_t offset)
{
    const ToolOutput run = RunTool({TOLVANE_MLABEL, "-s", "-i", AtOffset(image, offset), "::"}, MtoolsEnvironment());
    const std::string prefix = " Volume label is ";
    for (const std::string& line : run.Lines()) {
        if (!StartsWith(line, prefix)) continue;
        std::string label = line.substr(prefix.size());
        // For "DATA  " the last non-blank is at 3, so erasing starts at 4. For an all-blank label
        // npos + 1 wraps to 0 and everything goes.
        label.erase(label.find_last_not_of(' ') + 1);
        return label;
    }
    return {};
}

bool ExtractRange(const std::filesystem::path& source, std::uint64_t offset, std::uint64_t length,
                  const std::filesystem::path& target)
{
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Setting the full length first means that ranges never written read back as zeros and stay
    // holes.
    bool ok = in >= 0 && out >= 0 && ftruncate(out, static_cast<off_t>(length)) == 0;
    std::vector<char> chunk(1 << 20);
    const auto end = static_cast<off_t>(offset + length);
    for (off_t at = static_cast<off_t>(offset); ok && at < end;) {
        const off_t data = lseek(in, at, SEEK_DATA);
        // lseek fails with ENXIO once no data follows, so a range ending in a hole is still a
        // success.
        if (data < 0 || data >= end) break;  // only holes are left
        // The end of a file counts as a hole, so this finds one even after the last data; capping
        // at end keeps the copy inside the range. A failed lseek gives -1, which the next line
        // turns into failure.
        const off_t hole = std::min<off_t>(lseek(in, data, SEEK_HOLE), end);
        ok = hole > data;
        for (at = data; ok && at < hole;) {
            const auto want = static_cast<std::size_t>(std::min<off_t>(hole - at, static_cast<off_t>(chunk.size())));
            const ssize_t got = pread(in, chunk.data(), want, at);
            // Target positions count from the start of the range: with offset 1048576, data at
            // 1052672 lands at 4096. Reading nothing where data was reported is a failure.
            ok = got > 0 && WriteAll(out, chunk.data(), static_cast<std::size_t>(got), at - static_cast<off_t>(offset));
            // Moves on by what was really read, so a short read is continued in the next round.
            at += got > 0 ? got : 0;
        }
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return ok;
}

}  // namespace volumetest
