/*
 * Holds a block device open as a volume lock, and has the kernel reread a disk's partitions. Hold
 * tries an exclusive open first; when a mounted file system is in the way it settles for a plain
 * open, and the lock becomes exclusive only in Dismount. System calls report -errno, which the
 * public methods turn into WinError codes.
 */
#include "platform/linux/LinuxVolumes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "platform/WinError.h"
#include "platform/linux/FileHandle.h"
#include "platform/linux/MountInfo.h"
#include "platform/linux/WinErrorFromErrno.h"

namespace platform {
namespace {

// Opens a block node: 0, or -errno (-ENOTBLK for anything but a block device).
int OpenBlockNode(Syscalls& calls, const std::string& node, int flags, FileHandle& fd, dev_t& device)
{
    if (node.empty() || node.front() != '/') return -EINVAL;
    const int opened = calls.Open(node, flags);
    if (opened < 0) return opened;
    // fd owns the descriptor before the checks, so an error return cannot leak it.
    fd = FileHandle(calls, opened);
    struct stat status {};
    if (const int n = calls.Fstat(opened, status); n < 0) return n;
    if (!S_ISBLK(status.st_mode)) return -ENOTBLK;
    device = status.st_rdev;
    return 0;
}

// While exclusive_ is false, fd_ is only a plain open and the volume was mounted when the lock was
// made. Destroying the object closes fd_ and so ends the hold.
class LinuxVolumeLock final : public VolumeLock {
public:
    LinuxVolumeLock(Syscalls& calls, std::string node, std::filesystem::path mountInfo, FileHandle fd, dev_t device,
                    int access, bool exclusive)
        : calls_(calls),
          node_(std::move(node)),
          mountInfo_(std::move(mountInfo)),
          fd_(std::move(fd)),
          device_(device),
          access_(access),
          exclusive_(exclusive)
    {
    }

    int Dismount() override
    {
        // An exclusive open means no file system was mounted from the device, so a second call
        // changes nothing either.
        if (exclusive_) return kErrorSuccess;
        // The mount table is read now, not when the lock was made, so later mounts are found too.
        auto points = MountPointsOf(ReadMountInfo(mountInfo_), major(device_), minor(device_));
        // Newest mount first, so that mounts stacked on one another come off in order.
        for (auto point = points.rbegin(); point != points.rend(); ++point) {
            const int n = calls_.Unmount(*point);
            if (n == -EBUSY) return kErrorGenFailure;                 // in use: refused, never detached lazily
            if (n < 0 && n != -EINVAL) return WinErrorFromErrno(-n);  // EINVAL: unmounted meanwhile
        }
        FileHandle exclusive;
        dev_t device = 0;
        // Uses the access mode of the first open, so a lock for reading stays read-only. Until
        // this succeeds fd_ and exclusive_ keep their values, and Dismount can be called again.
        if (const int n = OpenBlockNode(calls_, node_, access_ | O_EXCL, exclusive, device); n < 0) {
            return WinErrorFromErrno(-n);  // EBUSY: another opener was quicker
        }
        fd_ = std::move(exclusive);
        exclusive_ = true;
        return kErrorSuccess;
    }

private:
    Syscalls& calls_;
    std::string node_;
    std::filesystem::path mountInfo_;
    FileHandle fd_;
    dev_t device_;
    int access_;
    bool exclusive_;
};

}  // namespace

std::unique_ptr<VolumeLock> LinuxVolumes::Lock(const std::string& node, int* error)
{
    return Hold(node, O_RDWR, error);
}

std::unique_ptr<VolumeLock> LinuxVolumes::LockForReading(const std::string& node, int* error)
{
    return Hold(node, O_RDONLY, error);
}

std::unique_ptr<VolumeLock> LinuxVolumes::Hold(const std::string& node, int access, int* error)
{
    const auto fail = [&](int code) -> std::unique_ptr<VolumeLock> {
        if (error) *error = code;
        return nullptr;
    };
    FileHandle fd;
    dev_t device = 0;
    // On a block device, O_EXCL without O_CREAT fails with EBUSY while the system uses it, for
    // example through a mount.
    int n = OpenBlockNode(calls_, node, access | O_EXCL, fd, device);
    const bool exclusive = n == 0;
    if (n == -EBUSY) {
        // Held by its mounted file system (Dismount deals with that), or by another opener.
        n = OpenBlockNode(calls_, node, access, fd, device);
        // The plain open was needed for the device number the mount lookup takes. With no mount
        // point found, the holder is something Dismount cannot remove, so EBUSY is put back.
        if (n == 0 && MountPointsOf(ReadMountInfo(mountInfo_), major(device), minor(device)).empty()) n = -EBUSY;
    }
    if (n < 0) return fail(WinErrorFromErrno(-n));
    if (error) *error = kErrorSuccess;
    return std::make_unique<LinuxVolumeLock>(calls_, node, mountInfo_, std::move(fd), device, access, exclusive);
}

int LinuxVolumes::RereadPartitions(const std::string& blockNode)
{
    FileHandle fd;
    dev_t device = 0;
    if (const int n = OpenBlockNode(calls_, blockNode, O_RDONLY | O_NONBLOCK, fd, device); n < 0) {
        return WinErrorFromErrno(-n);
    }
    // The kernel refuses with EBUSY while a partition of the disk is in use, so its volumes must
    // be dismounted and their locks released first.
    const int n = calls_.Ioctl(fd.Get(), BLKRRPART, nullptr);
    return n < 0 ? WinErrorFromErrno(-n) : kErrorSuccess;
}

}  // namespace platform
