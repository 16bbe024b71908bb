/*
 * Wipes a block with explicit_bzero, skipping null or empty ones.
 */
#include "platform/SecureBytes.h"

#include <string.h>

namespace platform {

void SecureWipe(void* data, std::size_t n) noexcept
{
    if (data != nullptr && n != 0) explicit_bzero(data, n);
}

}  // namespace platform
