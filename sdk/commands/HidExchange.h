// One command block over a device's HID interface: a header output report announcing the
// command and its data, the data in feature reports or in output and input reports (by
// the collection's usage), and a status input report. Opened, and retried after an I/O
// failure, per command; the named mutex of the node keeps processes apart.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "platform/HidDevice.h"
#include "sdk/commands/CommandContext.h"

struct HidExchangeRequest {
    std::string node;          // the HID interface node (platform::HidInterface::node)
    std::uint8_t mode = 0;     // HidHeaderMode
    const std::uint8_t* cdb = nullptr;  // 12 bytes
    std::uint8_t direction = 0;         // TransferDirection
    std::uint8_t* buffer = nullptr;
    std::uint32_t length = 0;
    std::chrono::milliseconds reportTimeout{10000};  // the longest wait for one input report
    bool useNamedMutex = true;  // false: the caller keeps exchanges apart itself
};

// 0, or a code of TransportConstants.h, or the Windows-style error of the I/O call that
// failed in the last attempt (or of the last of 6 opens).
std::uint32_t RunHidExchange(CommandContext& context, const HidExchangeRequest& request);

// The named mutex's name for a node: the part after its last '/' or '\'.
std::string HidMutexName(const std::string& node);
