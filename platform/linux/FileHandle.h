// A descriptor opened through Syscalls, closed with the object.
#pragma once

#include <utility>

#include "platform/linux/Syscalls.h"

namespace platform {

// Owns one descriptor and closes it through the Syscalls object it came with, which must therefore
// outlive the handle. A negative number stands for no descriptor. Moving leaves that number behind
// in the source, so the descriptor is closed by its last holder alone.
class FileHandle {
public:
    FileHandle() = default;
    FileHandle(Syscalls& calls, int fd) : calls_(&calls), fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : calls_(other.calls_), fd_(std::exchange(other.fd_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        // Without this check, moving a handle onto itself would close its descriptor.
        if (this != &other) {
            Reset();
            calls_ = other.calls_;
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { Reset(); }

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }

private:
    void Reset() noexcept
    {
        if (fd_ >= 0) calls_->Close(fd_);
        fd_ = -1;
    }

    // Null in a default handle, where the negative fd_ keeps Reset from using it.
    Syscalls* calls_ = nullptr;
    int fd_ = -1;
};

}  // namespace platform
