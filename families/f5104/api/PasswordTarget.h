// The opening the partition-password functions share: the token's device, its layout and
// the partition a target names (1 the secure partition, 2 the hidden area).
#pragma once

#include <cstdint>

#include "families/shared/PartitionSizes.h"
#include "sdk/services/CUDVDevice.h"

namespace f5104 {

inline constexpr std::uint32_t kSecureTarget = 1;
inline constexpr std::uint32_t kHiddenTarget = 2;
inline constexpr std::uint32_t kCdromTarget = 3;

struct PasswordTarget {
    std::uint32_t target = 0;
    std::uint32_t layoutCode = 0;
    LunLayout layout;
    std::uint8_t partition = 0;
    std::uint8_t status[16] = {};  // words 0-3: size, password set, logged in, word 3
    std::uint32_t Word(int i) const;
};

struct TargetOpen {
    bool wake = true;
    bool noSingleLun = false;  // target 1 refused on layout 8 too
    bool readStatus = true;    // step P5
    bool hiddenWord = true;    // target 2 needs a non-zero hidden-area word
};

// Binds the device (both pages, identity, U32 flag), checks the target against the layout,
// the hidden area's presence and reads the partition's password status: 0 or the code.
std::uint32_t OpenPasswordTarget(char token, DWORD target, CUDVDevice& device, PasswordTarget* out,
                                 const TargetOpen& open = {});

// A refused password command by its status, when the last command record names it (sub):
// the codes of statuses 1, 2 and 4, else `other`.
std::uint32_t Refused(const CUDVDevice& device, std::uint16_t sub, std::uint32_t s1, std::uint32_t s2,
                      std::uint32_t s4, std::uint32_t other);
// A refused login: 53, 56, 57 or 58. On 58 (no refusal the status names) the login's answer
// alone may have been lost with the partition logged in: it is logged out, best effort.
std::uint32_t LoginFailure(const CUDVDevice& device, std::uint8_t partition);

// After a failed password command (FF A2), whose answer alone may have been lost: true when
// the partition's status shows what only the command makes from `before` (a password where
// there was none, a login where there was none), so the steps after it go on. Otherwise a
// partition the command may have logged in (the status unreadable, or logged in already) is
// logged out and the library says the drive may hold the new password; the failure stands.
bool PasswordCommandTook(CUDVDevice& device, std::uint8_t partition, const PasswordTarget& before,
                         const char* function);

// On a single-LUN drive the secure part is the volume shown only while logged in: logs the
// partition in with the password (both login flags) unless it already is. 0; 23 the
// password status unreadable; the forced authentication's code; a refused login's code;
// 58 still not logged in afterwards (the partition logged out then, best effort).
std::uint32_t LogInUnlessLoggedIn(CUDVDevice& device, std::uint8_t partition, const std::uint8_t* password,
                                  std::uint32_t length);

}  // namespace f5104
