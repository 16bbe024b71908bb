// The waits of the SDK-driven wrappers for a drive to show up and to get ready, on the
// wrapper's clock, and the lookup of the active drive's partition letters.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "frame/DeviceList.h"
#include "platform/Clock.h"

namespace family {

inline constexpr std::chrono::milliseconds kDevicePause{1000};
inline constexpr std::chrono::seconds kDeviceWait{10};
inline constexpr std::chrono::seconds kReadyWait{60};

// Whole seconds since the time point.
std::chrono::seconds Elapsed(platform::Clock& clock, platform::Clock::TimePoint since);

// Two device pauses, each only while the limit since start is not passed; false once it is.
bool PauseWithin(platform::Clock& clock, platform::Clock::TimePoint start, std::chrono::seconds limit);

// Lists the drives until one shows up (then the ready wait decides) or kDeviceWait passes.
bool WaitForDevices(platform::Clock& clock, const std::function<unsigned()>& countDevices,
                    const std::function<bool()>& waitReady);

// "X:" of the public (first) or secure (second) letter of the drive that has the active
// letter among its first two; empty where there is none.
std::string PartitionPath(DeviceList& list, char activeLetter, bool security);

}  // namespace family
