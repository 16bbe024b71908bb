// The system calls the Linux backend makes on device nodes and mounts, behind one
// interface so that tests can stand in for devices that are not there. Results take
// the kernel's form: a value >= 0, or -errno.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

namespace platform {

class Syscalls {
public:
    virtual ~Syscalls() = default;

    // open(2) with O_CLOEXEC added: a descriptor or -errno.
    virtual int Open(const std::string& path, int flags) = 0;
    virtual void Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual ssize_t Read(int fd, std::span<std::uint8_t> buffer) = 0;
    virtual ssize_t Write(int fd, std::span<const std::uint8_t> data) = 0;
    // Waits up to timeoutMs for events on one descriptor: 1 with revents set, 0 on time-out.
    virtual int Poll(int fd, short events, int timeoutMs, short& revents) = 0;
    virtual int Fstat(int fd, struct stat& status) = 0;
    // umount2(target, 0): there is deliberately no lazy (MNT_DETACH) form.
    virtual int Unmount(const std::string& target) = 0;

    virtual bool IsRoot() = 0;
    // CAP_SYS_RAWIO in the effective set.
    virtual bool HasRawIoCapability() = 0;
    // Writable by this process's effective ids.
    virtual bool IsWritable(const std::string& path) = 0;
    // The group's id: 0; -ENOENT when no group has that name; another -errno when the
    // group database could not be read.
    virtual int GroupId(const std::string& name, gid_t& gid) = 0;
    // 1 when gid is this process's effective group or one of its supplementary groups,
    // 0 when not, -errno when the groups cannot be read.
    virtual int InGroup(gid_t gid) = 0;
};

// The real calls.
Syscalls& SystemCalls();

}  // namespace platform
