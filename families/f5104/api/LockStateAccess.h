// The lock-state authentication of domain 0 that protected commands need, and its end.
#pragma once

#include <cstdint>

#include "sdk/services/CUDVDevice.h"

namespace f5104 {

// Exchange mode and domain of the authentication per kind of command.
struct LockExchange {
    std::uint8_t mode;
    std::uint8_t domain;
};
inline constexpr LockExchange kHiddenExchange{4, 143};  // hidden area, CD-ROM, continuous access
inline constexpr LockExchange kWriteProtectExchange{4, 248};
inline constexpr LockExchange PasswordExchange(std::uint8_t partition) { return {3, partition}; }

// Authenticates when the lock state asks for it (state 1; 2 and 3 only when forced). The
// state read goes to *state. 0; 21 the state or the refusal unreadable; 70, 72, 73 refused.
std::uint32_t AuthorizeLockedDevice(CUDVDevice& device, bool force, LockExchange exchange, std::uint8_t* state);

// Ends an authenticated state (states 2 and 3). 0; 21 the state unreadable.
std::uint32_t RelockDevice(CUDVDevice& device);

}  // namespace f5104
