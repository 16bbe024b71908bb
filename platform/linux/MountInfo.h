// The mount table as /proc/self/mountinfo gives it, for finding where a volume is mounted.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;        // the folder of the file system that is mounted ("/" for all of it)
    std::string mountPoint;  // octal escapes (\040 for a blank) decoded
};

inline constexpr const char* kSelfMountInfo = "/proc/self/mountinfo";

// Lines that do not have the mountinfo form are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// The file's entries; none when it cannot be read.
std::vector<MountEntry> ReadMountInfo(const std::filesystem::path& file);

// Every mount of device major:minor (bind mounts of its folders too), in table order.
std::vector<std::string> MountPointsOf(const std::vector<MountEntry>& table, unsigned major, unsigned minor);
// The first place the device's whole file system is mounted; empty when it is not.
std::string RootMountPointOf(const std::vector<MountEntry>& table, unsigned major, unsigned minor);

}  // namespace platform
