// A stand-in for the system calls of the Linux backend: each test says what the
// nodes answer. Nothing is opened for real.
#pragma once

#include <gmock/gmock.h>
#include <sys/sysmacros.h>

#include "platform/linux/Syscalls.h"

namespace platform::fakes {

class MockSyscalls : public Syscalls {
public:
    MOCK_METHOD(int, Open, (const std::string& path, int flags), (override));
    MOCK_METHOD(void, Close, (int fd), (override));
    MOCK_METHOD(int, Ioctl, (int fd, unsigned long request, void* argument), (override));
    MOCK_METHOD(ssize_t, Read, (int fd, std::span<std::uint8_t> buffer), (override));
    MOCK_METHOD(ssize_t, Write, (int fd, std::span<const std::uint8_t> data), (override));
    MOCK_METHOD(int, Poll, (int fd, short events, int timeoutMs, short& revents), (override));
    MOCK_METHOD(int, Fstat, (int fd, struct stat& status), (override));
    MOCK_METHOD(int, Unmount, (const std::string& target), (override));
    MOCK_METHOD(bool, IsRoot, (), (override));
    MOCK_METHOD(bool, HasRawIoCapability, (), (override));
    MOCK_METHOD(bool, IsWritable, (const std::string& path), (override));
    MOCK_METHOD(int, GroupId, (const std::string& name, gid_t& gid), (override));
    MOCK_METHOD(int, InGroup, (gid_t gid), (override));

    // Every open of `path` gives fd, a node of that type and device number.
    void Node(const std::string& path, int fd, mode_t type, unsigned major, unsigned minor)
    {
        ON_CALL(*this, Open(path, ::testing::_)).WillByDefault(::testing::Return(fd));
        ON_CALL(*this, Fstat(fd, ::testing::_)).WillByDefault([=](int, struct stat& st) {
            st = {};
            st.st_mode = type | 0660;
            st.st_rdev = makedev(major, minor);
            return 0;
        });
    }
};

}  // namespace platform::fakes
