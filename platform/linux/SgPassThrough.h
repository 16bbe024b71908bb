// SCSI pass-through over SG_IO on a LUN's sg node. Commands other than the neutral
// ones (IsNeutralCommand) go only to nodes of devices that MayReceiveVendorCommands admits.
#pragma once

#include "platform/ScsiPassThrough.h"
#include "platform/linux/DeviceTree.h"
#include "platform/linux/Syscalls.h"

namespace platform {

class SgPassThrough final : public ScsiPassThrough {
public:
    SgPassThrough(Syscalls& calls, DeviceTree& tree) : calls_(calls), tree_(tree) {}

    ScsiResult Execute(const std::string& target, std::span<const std::uint8_t> cdb, DataDirection direction,
                       std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override;

private:
    int CheckTarget(int fd, std::span<const std::uint8_t> cdb);

    Syscalls& calls_;
    DeviceTree& tree_;
};

}  // namespace platform
