// The SDK API's checks of caller buffers (which may hold passwords: copies are wiped).
#include <new>

#include "platform/SecureBytes.h"
#include "sdk/services/CUDVDevice_Base.h"

namespace {

// 0 when a copy of the buffer can be made; 3 when it cannot.
std::uint32_t Copyable(const void* buffer, std::uint32_t length, platform::SecureBytes& copy)
{
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        copy.assign(bytes, bytes + length);
        return 0;
    } catch (const std::bad_alloc&) {
        return 3;
    }
}

bool IsHexDigit(std::uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::uint32_t CUDVDevice_Base::CheckBuffer(const void* buffer, std::uint32_t length)
{
    if (buffer == nullptr) return 1;
    if (length == 0) return 2;
    platform::SecureBytes copy;
    return Copyable(buffer, length, copy);
}

std::uint32_t CUDVDevice_Base::CheckHexString(const void* buffer, std::uint32_t length)
{
    if (buffer == nullptr) return 1;
    if (length == 0) return 2;
    platform::SecureBytes copy;
    if (Copyable(buffer, length, copy) != 0) return 3;
    for (const std::uint8_t c : copy) {
        if (!IsHexDigit(c)) return 4;
    }
    return 0;
}
