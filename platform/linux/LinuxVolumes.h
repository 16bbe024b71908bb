// Volumes taken from the system for raw writes: an exclusive open (O_EXCL) of the
// node, the file system unmounted first when it is mounted, and partition re-reads.
#pragma once

#include <filesystem>

#include "platform/Volumes.h"
#include "platform/linux/Syscalls.h"

namespace platform {

class LinuxVolumes final : public Volumes {
public:
    LinuxVolumes(Syscalls& calls, std::filesystem::path mountInfo) : calls_(calls), mountInfo_(std::move(mountInfo)) {}

    // A mounted volume's node is held by its file system; it is opened shared then,
    // and VolumeLock::Dismount takes it exclusively once the file system is gone.
    std::unique_ptr<VolumeLock> Lock(const std::string& node, int* error) override;
    // As Lock, the node opened O_RDONLY.
    std::unique_ptr<VolumeLock> LockForReading(const std::string& node, int* error) override;
    int RereadPartitions(const std::string& blockNode) override;

private:
    // access: O_RDWR or O_RDONLY.
    std::unique_ptr<VolumeLock> Hold(const std::string& node, int access, int* error);

    Syscalls& calls_;
    std::filesystem::path mountInfo_;
};

}  // namespace platform
