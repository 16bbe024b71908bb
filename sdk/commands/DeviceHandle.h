// A volume handle of the SDK: an entry of the process's volume table, never 0 or -1.
#pragma once

#include <cstdint>

using DeviceHandle = std::intptr_t;
inline constexpr DeviceHandle kNoHandle = 0;
inline constexpr DeviceHandle kInvalidHandle = -1;
