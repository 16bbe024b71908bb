// The machine's drive letters: D-Z, one per volume of an attached USB storage device,
// kept while the volume exists, shared by every process and library of the machine.
#pragma once

#include <optional>
#include <string>

#include "platform/UsbTopology.h"

namespace platform {

struct LetterTarget {
    Volume volume;
    StorageLun lun;
};

// The volume that holds `letter` (upper case) in the snapshot, with its LUN; nothing when
// none does.
std::optional<LetterTarget> FindLetterTarget(const Topology& topology, char letter);

class DriveLetters {
public:
    virtual ~DriveLetters() = default;
    // The volume that holds the letter now (any case), or nothing.
    virtual std::optional<LetterTarget> Resolve(char letter) = 0;
    // Its LUN's pass-through target alone (Resolve's lun.sgNode), asked for every command
    // sent by letter: a backend may give it without copying the rest.
    virtual std::optional<std::string> PassThroughTarget(char letter)
    {
        std::optional<LetterTarget> target = Resolve(letter);
        if (!target) return std::nullopt;
        return std::move(target->lun.sgNode);
    }
};

}  // namespace platform
