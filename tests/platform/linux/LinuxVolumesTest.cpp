/*
 * Checks how a volume is locked, dismounted and released, with mocked system calls and a mount
 * table the test writes to a file. A lock first tries to open the node exclusively. If that is
 * busy and the table shows the device mounted, the lock is granted on a shared descriptor, and
 * Dismount then unmounts each mount point and trades that descriptor for an exclusive one.
 * Failures come back as Windows error codes, mapped from the negative errno values the mock
 * returns.
 */
#include "platform/linux/LinuxVolumes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "platform/WinError.h"
#include "tests/platform/linux/MockSyscalls.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace platform;
using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;

// The two descriptors differ so that an expectation on Close tells which of the two holds was
// given up.
constexpr int kShared = 50;
constexpr int kExclusive = 51;
const std::string kNode = "/dev/sdc1";

bool Exclusive(int flags)
{
    return (flags & O_EXCL) != 0;
}

class LinuxVolumesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mounts("");
        // Any descriptor is reported as block device 8:33, the number that ties kNode to the 8:33
        // lines of the mount table.
        ON_CALL(calls_, Fstat(_, _)).WillByDefault([](int, struct stat& st) {
            st = {};
            st.st_mode = S_IFBLK | 0660;
            st.st_rdev = makedev(8, 33);
            return 0;
        });
    }
    // Opening the stream truncates the file, so each call replaces the whole table.
    void Mounts(const std::string& text) { std::ofstream(mountInfo_) << text; }

    // Exclusive opens answer `exclusive`; shared ones succeed.
    void Opens(int exclusive)
    {
        ON_CALL(calls_, Open(kNode, _)).WillByDefault([exclusive](const std::string&, int flags) {
            return Exclusive(flags) ? exclusive : kShared;
        });
    }

    std::unique_ptr<VolumeLock> Lock(int* error) { return volumes_.Lock(kNode, error); }

    testsupport::TempFolder folder_;
    const std::filesystem::path mountInfo_ = folder_.Path() / "mountinfo";
    NiceMock<fakes::MockSyscalls> calls_;
    LinuxVolumes volumes_{calls_, mountInfo_};
};

TEST_F(LinuxVolumesTest, AnUnmountedVolumeIsLockedExclusivelyAtOnce)
{
    Opens(kExclusive);
    // With an empty mount table the first exclusive open succeeds, and Dismount has nothing left
    // to do but report success.
    EXPECT_CALL(calls_, Unmount(_)).Times(0);
    EXPECT_CALL(calls_, Close(kExclusive)).Times(1);
    int error = -1;
    auto lock = Lock(&error);
    ASSERT_TRUE(lock);
    EXPECT_EQ(error, kErrorSuccess);
    EXPECT_EQ(lock->Dismount(), kErrorSuccess);
    lock.reset();  // unlocks: the node is closed
}

TEST_F(LinuxVolumesTest, AMountedVolumeIsUnmountedNewestFirstThenHeldExclusively)
{
    Mounts(
        "40 22 8:33 / /media/stick rw - vfat /dev/sdc1 rw\n"
        "41 22 8:33 /docs /srv/docs rw - vfat /dev/sdc1 rw\n"
        "42 22 8:34 / /media/other rw - vfat /dev/sdc2 rw\n");
    // The first exclusive open is the one made by Lock, the second the one made by Dismount after
    // the unmounts.
    int exclusiveOpens = 0;
    ON_CALL(calls_, Open(kNode, _)).WillByDefault([&](const std::string&, int flags) {
        if (!Exclusive(flags)) return kShared;
        return ++exclusiveOpens == 1 ? -EBUSY : kExclusive;  // busy while mounted
    });
    int error = -1;
    auto lock = Lock(&error);
    ASSERT_TRUE(lock);
    {
        InSequence order;
        EXPECT_CALL(calls_, Unmount("/srv/docs")).WillOnce(Return(0));
        EXPECT_CALL(calls_, Unmount("/media/stick")).WillOnce(Return(0));
        EXPECT_CALL(calls_, Close(kShared));
    }
    EXPECT_EQ(lock->Dismount(), kErrorSuccess);
    EXPECT_EQ(exclusiveOpens, 2);
    // Set only after Dismount, so that a close of the exclusive descriptor before the reset would
    // count as unexpected.
    EXPECT_CALL(calls_, Close(kExclusive));
    lock.reset();
}

TEST_F(LinuxVolumesTest, DismountIsRefusedWhileBusyAndNeverLazy)
{
    Mounts("40 22 8:33 / /media/stick rw - vfat /dev/sdc1 rw\n");
    // Exclusive opens stay busy for the whole test, which is what makes the last Dismount fail
    // although its unmount succeeds.
    Opens(-EBUSY);
    int error = -1;
    auto lock = Lock(&error);
    ASSERT_TRUE(lock);
    // Syscalls has no lazy unmount; a busy file system stays where it is.
    EXPECT_CALL(calls_, Unmount("/media/stick")).WillOnce(Return(-EBUSY));
    EXPECT_EQ(lock->Dismount(), kErrorGenFailure);
    // A failed Dismount leaves the lock usable: the same object is asked again, and the newest
    // expectation answers.
    EXPECT_CALL(calls_, Unmount("/media/stick")).WillOnce(Return(-EPERM));
    EXPECT_EQ(lock->Dismount(), kErrorAccessDenied) << "refused by the system";
    // Unmounted, but another opener took the node first.
    EXPECT_CALL(calls_, Unmount("/media/stick")).WillOnce(Return(0));
    EXPECT_EQ(lock->Dismount(), kErrorGenFailure);
}

TEST_F(LinuxVolumesTest, ALockHeldByAnotherOpenerIsRefused)
{
    Opens(-EBUSY);  // busy, and not because of a mount
    int error = -1;
    // No mount explains the busy node, so the shared descriptor opened meanwhile must be closed
    // again before the lock is refused.
    EXPECT_CALL(calls_, Close(kShared));
    EXPECT_FALSE(Lock(&error));
    EXPECT_EQ(error, kErrorGenFailure);

    ON_CALL(calls_, Open(kNode, _)).WillByDefault(Return(-ENOENT));
    EXPECT_FALSE(Lock(&error));
    EXPECT_EQ(error, kErrorDeviceNotConnected);
    EXPECT_FALSE(volumes_.Lock("sdc1", &error));
    EXPECT_EQ(error, kErrorInvalidParameter);
}

TEST_F(LinuxVolumesTest, OnlyBlockNodesAreLocked)
{
    Opens(kExclusive);
    // The open itself succeeds; only the file type from Fstat, a regular file, makes the lock
    // fail.
    ON_CALL(calls_, Fstat(_, _)).WillByDefault([](int, struct stat& st) {
        st = {};
        st.st_mode = S_IFREG | 0600;
        return 0;
    });
    int error = -1;
    EXPECT_FALSE(Lock(&error));
    EXPECT_EQ(error, kErrorInvalidParameter);
}

// A write-protected medium opens only for reading: the hold for writing is refused, the
// hold for reading claims the node exclusively without write access, also after its file
// system is unmounted.
TEST_F(LinuxVolumesTest, AVolumeThatOpensOnlyForReadingIsHeldForReading)
{
    Mounts("40 22 8:33 / /media/stick ro - vfat /dev/sdc1 ro\n");
    std::vector<int> opened;
    ON_CALL(calls_, Open(kNode, _)).WillByDefault([&](const std::string&, int flags) {
        opened.push_back(flags);
        if ((flags & O_ACCMODE) != O_RDONLY) return -EROFS;
        // The second open, exclusive for reading, is busy because of the mount; the third is
        // shared and succeeds; the fourth comes after the unmount and gets the node. The first
        // never gets here, as it asks for write access.
        return Exclusive(flags) && opened.size() < 4 ? -EBUSY : Exclusive(flags) ? kExclusive : kShared;
    });
    int error = -1;
    EXPECT_FALSE(Lock(&error));
    EXPECT_EQ(error, kErrorAccessDenied);
    auto lock = volumes_.LockForReading(kNode, &error);
    ASSERT_TRUE(lock);
    EXPECT_EQ(error, kErrorSuccess);
    EXPECT_CALL(calls_, Unmount("/media/stick")).WillOnce(Return(0));
    EXPECT_EQ(lock->Dismount(), kErrorSuccess);
    // One entry for the refused write lock shows that Lock does not fall back to reading by
    // itself.
    EXPECT_EQ(opened, (std::vector<int>{O_RDWR | O_EXCL, O_RDONLY | O_EXCL, O_RDONLY, O_RDONLY | O_EXCL}));
}

TEST_F(LinuxVolumesTest, PartitionTablesAreReReadUnlessInUse)
{
    ON_CALL(calls_, Open("/dev/sdc", _)).WillByDefault(Return(kShared));
    EXPECT_CALL(calls_, Ioctl(kShared, BLKRRPART, _))
        .WillOnce(Return(0))
        .WillOnce(Return(-EBUSY))
        .WillOnce(Return(-EINVAL));
    EXPECT_EQ(volumes_.RereadPartitions("/dev/sdc"), kErrorSuccess);
    EXPECT_EQ(volumes_.RereadPartitions("/dev/sdc"), kErrorGenFailure) << "a partition is mounted";
    EXPECT_EQ(volumes_.RereadPartitions("/dev/sdc"), kErrorInvalidParameter) << "not a whole disk";
}

}  // namespace
