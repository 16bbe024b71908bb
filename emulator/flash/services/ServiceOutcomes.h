// Small pieces the secure services' handlers share.
#pragma once

#include <algorithm>
#include <cstring>

#include "emulator/flash/Command.h"

namespace emulator::flash {

// Whether a fault of this kind hit the command.
inline bool HitBy(const Command& command, const char* kind)
{
    return command.fault && command.fault->kind == kind;
}

// A command that comes out of its order (05/2C/00, command sequence error).
inline Outcome OutOfSequence()
{
    return Outcome::Refused(0x05, 0x2C);
}

// A refusal whose last-command status is `status` (FF group).
inline Outcome RefusedWith(Outcome refusal, std::uint16_t status)
{
    refusal.status = status;
    return refusal;
}

inline bool AllZero(std::span<const std::uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace emulator::flash
