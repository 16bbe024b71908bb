/*
 * Implements the Syscalls interface on the running Linux system. Calls that report failure through
 * errno are turned into the -errno form, and open, ioctl, read and write go through Retried, so a
 * signal does not surface as an error there. The object has no state, and SystemCalls hands out
 * one shared instance.
 */
#include "platform/linux/Syscalls.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {
namespace {

// The call's result, or -errno; interrupted calls are repeated.
template <class Call>
auto Retried(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0) return result;
        if (errno != EINTR) return static_cast<decltype(result)>(-errno);
    }
}

class RealSyscalls final : public Syscalls {
public:
    int Open(const std::string& path, int flags) override
    {
        return Retried([&] { return open(path.c_str(), flags | O_CLOEXEC); });
    }

    // Not repeated after EINTR: Linux has released the descriptor by then, and the number may
    // already belong to another thread's file.
    void Close(int fd) override { close(fd); }

    int Ioctl(int fd, unsigned long request, void* argument) override
    {
        return Retried([&] { return ioctl(fd, request, argument); });
    }

    ssize_t Read(int fd, std::span<std::uint8_t> buffer) override
    {
        return Retried([&] { return read(fd, buffer.data(), buffer.size()); });
    }

    ssize_t Write(int fd, std::span<const std::uint8_t> data) override
    {
        return Retried([&] { return write(fd, data.data(), data.size()); });
    }

    int Poll(int fd, short events, int timeoutMs, short& revents) override
    {
        pollfd entry{fd, events, 0};
        // Not repeated either, as a second call would start the full timeout again; the caller can
        // get -EINTR.
        const int result = poll(&entry, 1, timeoutMs);
        revents = entry.revents;
        return result < 0 ? -errno : result;
    }

    int Fstat(int fd, struct stat& status) override { return fstat(fd, &status) == 0 ? 0 : -errno; }

    int Unmount(const std::string& target) override { return umount2(target.c_str(), 0) == 0 ? 0 : -errno; }

    bool IsRoot() override { return geteuid() == 0; }

    bool HasRawIoCapability() override
    {
        // Pid 0 means the calling thread. Version 3 returns the 64 capability bits in two 32-bit
        // halves, hence the array and the index macro.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
        if (syscall(SYS_capget, &header, data) != 0) return false;
        return (data[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0;
    }

    bool IsWritable(const std::string& path) override
    {
        // AT_EACCESS is needed because the plain check goes by the real ids.
        return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    }

    int GroupId(const std::string& name, gid_t& gid) override
    {
        std::vector<char> buffer(1024);
        for (;;) {
            group entry{};
            group* found = nullptr;
            const int error = getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
            // The buffer doubles from 1 KiB up to 1 MiB; ERANGE at that size is returned as an
            // error.
            if (error == ERANGE && buffer.size() < (1u << 20)) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (error != 0) return -error;
            // An unknown name is no error for getgrnam_r: it returns 0 and leaves found null.
            if (found == nullptr) return -ENOENT;
            gid = found->gr_gid;
            return 0;
        }
    }

    int InGroup(gid_t gid) override
    {
        // Checked apart, since getgroups need not list the effective group.
        if (getegid() == gid) return 1;
        // A size of 0 asks just for the count.
        const int count = getgroups(0, nullptr);
        if (count < 0) return -errno;
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        // If the list has grown since the count was taken, this fails with EINVAL, which is passed
        // on.
        const int got = getgroups(count, groups.data());
        if (got < 0) return -errno;
        for (int i = 0; i < got; ++i) {
            if (groups[static_cast<std::size_t>(i)] == gid) return 1;
        }
        return 0;
    }
};

}  // namespace

Syscalls& SystemCalls()
{
    static RealSyscalls calls;
    return calls;
}

}  // namespace platform
