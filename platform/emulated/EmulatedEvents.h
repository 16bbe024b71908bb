// Device events from the emulator's subscription connection, opened at construction.
// Drain reads what has arrived without waiting.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DeviceEvents.h"
#include "platform/emulated/UniqueFd.h"

namespace platform::emulated {

class EmulatedEvents final : public DeviceEvents {
public:
    explicit EmulatedEvents(const std::string& socketPath);

    std::vector<DeviceEvent> Drain() override;

private:
    void Receive();

    std::mutex mutex_;
    UniqueFd fd_;
    std::vector<std::uint8_t> received_;
};

}  // namespace platform::emulated
