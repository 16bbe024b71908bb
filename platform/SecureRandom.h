// Bytes from the kernel's cryptographically secure source.
#pragma once

#include <cstddef>

namespace platform {

// Fills all n bytes, or returns false (and the buffer is wiped) when the source fails.
bool SecureRandom(void* out, std::size_t n);

}  // namespace platform
