// Volume locks of the emulated backend: the emulator keeps one holder per volume. Nothing
// is mounted in the emulator, so a dismount succeeds unless a fault says the volume is busy.
#pragma once

#include "platform/Volumes.h"
#include "platform/emulated/EmulatorConnection.h"

namespace platform::emulated {

class EmulatedVolumes final : public Volumes {
public:
    explicit EmulatedVolumes(EmulatorConnection& connection) : connection_(connection) {}

    std::unique_ptr<VolumeLock> Lock(const std::string& node, int* error) override;
    int RereadPartitions(const std::string& blockNode) override;

private:
    EmulatorConnection& connection_;
};

}  // namespace platform::emulated
