/*
 * Checks the parser of the kernel's mount table and the two lookups by device number built on it.
 * One lists every mount point of a device, the other gives only a mount of the file system's root.
 * Both work on the parsed table, from which malformed lines have already been dropped.
 */
#include "platform/linux/MountInfo.h"

#include <gtest/gtest.h>

namespace {

using platform::MountPointsOf;
using platform::ParseMountInfo;
using platform::RootMountPointOf;

// Lines as the kernel writes them: optional fields before " - ", octal escapes in paths.
const char* const kTable =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "95 22 8:17 / /media/admin/VARDEX\\040DISK rw,nosuid,nodev shared:52 master:7 - exfat /dev/sdb1 rw,uid=1000\n"
    "96 22 11:0 / /media/admin/CD\\011ROM ro,nosuid - iso9660 /dev/sr0 ro\n"
    "97 22 8:17 /backup /srv/bind rw - exfat /dev/sdb1 rw\n"
    "not a mountinfo line\n"
    "98 22 8:x / /broken rw - ext4 /dev/sdc rw\n"
    "99 22 8:33 / /cut rw\n"
    "100 22 8:17 / /media/again rw - exfat /dev/sdb1 rw";  // last line without a newline

TEST(MountInfo, ParsesEntriesAndDecodesEscapes)
{
    const auto table = ParseMountInfo(kTable);
    // Dropped are the line of plain words, the one whose minor number is x, and the one without a
    // separator.
    ASSERT_EQ(table.size(), 5u) << "the three malformed lines are skipped";
    EXPECT_EQ(table[1].major, 8u);
    EXPECT_EQ(table[1].minor, 17u);
    EXPECT_EQ(table[1].mountPoint, "/media/admin/VARDEX DISK");
    EXPECT_EQ(table[2].mountPoint, "/media/admin/CD\tROM");
    EXPECT_EQ(table[2].root, "/") << "no optional fields before the separator";
    EXPECT_EQ(table[3].root, "/backup");
}

TEST(MountInfo, FindsTheMountsOfADevice)
{
    const auto table = ParseMountInfo(kTable);
    EXPECT_EQ(MountPointsOf(table, 8, 17),
              (std::vector<std::string>{"/media/admin/VARDEX DISK", "/srv/bind", "/media/again"}));
    // Three mounts share 8:17: the bind mount has root /backup and does not qualify, and the first
    // of the other two wins.
    EXPECT_EQ(RootMountPointOf(table, 8, 17), "/media/admin/VARDEX DISK");
    EXPECT_EQ(RootMountPointOf(table, 8, 18), "");
    EXPECT_TRUE(MountPointsOf(table, 8, 33).empty());
}

TEST(MountInfo, ATrailingBackslashIsKeptAsItIs)
{
    // An escape needs three octal digits, as in \040 for a space; \04 has two and stays text.
    const auto table = ParseMountInfo("1 0 8:1 / /odd\\04 rw - vfat /dev/sdd1 rw\n");
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].mountPoint, "/odd\\04");
}

}  // namespace
