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
// state read goes to *state. 0; 21 the state or the refusal unreadable; 70, 72, 73 refused;
// 70 also when the device-authentication key cannot be assembled (nothing is sent then).
// A failed proof on a locked drive (state 1) ends with the relock.
std::uint32_t AuthorizeLockedDevice(CUDVDevice& device, bool force, LockExchange exchange, std::uint8_t* state);

// A refused proof of the key, by the last command's status: 21 unreadable; for FF 8F
// statuses 1 and 2 72 and 73; otherwise 70. The status is read first, then a drive that
// was locked (lockState 1) is locked again.
std::uint32_t ProofRefusal(CUDVDevice& device, int lockState);

// Ends an authenticated state (states 2 and 3), sending the relock a second time when the
// first failed and the drive still shows itself unlocked. 0; 21 the state unreadable (the
// relock is sent then too).
std::uint32_t RelockDevice(CUDVDevice& device);

}  // namespace f5104
