// The kernel's mount table (/proc/self/mountinfo) as the Linux backend reads it to find
// where a volume is mounted, with the lookups it makes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/Require.h"
#include "platform/linux/MountInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzz::Require;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto table = platform::ParseMountInfo(text);
    // The last line may lack its newline, hence the +1: "a\nb" holds one newline but may give two
    // entries.
    Require(table.size() <= static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1,
            "at most one entry per line");
    for (const platform::MountEntry& e : table) {
        Require(!e.mountPoint.empty() && !e.root.empty(), "an entry has a root and a mount point");
        const auto points = platform::MountPointsOf(table, e.major, e.minor);
        // The entry carries this very device pair, so a lookup by major and minor has to find its
        // mount point again.
        Require(std::find(points.begin(), points.end(), e.mountPoint) != points.end(), "every mount of a device is listed");
        const std::string root = platform::RootMountPointOf(table, e.major, e.minor);
        // An empty string means the lookup found no such mount point and passes; a non-empty one
        // has to come from the same device's list.
        Require(root.empty() || std::find(points.begin(), points.end(), root) != points.end(),
                "the whole file system's mount point is one of the device's mounts");
    }
    return 0;
}
