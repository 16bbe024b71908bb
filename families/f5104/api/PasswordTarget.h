// The opening the partition-password functions share: the token's device, its layout and
// the partition a target names (1 the secure partition, 2 the hidden area).
#pragma once

#include <cstdint>

#include "families/f5104/api/PartitionSizes.h"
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

}  // namespace f5104
