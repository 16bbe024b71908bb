// The resident size of this process, as /proc/self/status reports it.
#pragma once

#include <cstdint>
#include <optional>

namespace bench {

// In bytes; nothing when it cannot be read.
std::optional<std::uint64_t> ResidentBytes();

}  // namespace bench
