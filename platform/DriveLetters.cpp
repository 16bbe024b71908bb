/*
 * Joins volumes to LUNs by lunId within one snapshot; a volume whose LUN is absent yields no
 * target.
 */
#include "platform/DriveLetters.h"

namespace platform {

std::optional<LetterTarget> FindLetterTarget(const Topology& topology, char letter)
{
    for (const Volume& v : topology.volumes) {
        if (v.letter != letter) continue;
        for (const StorageLun& l : topology.luns) {
            if (l.id == v.lunId) return LetterTarget{v, l};
        }
    }
    return std::nullopt;
}

}  // namespace platform
