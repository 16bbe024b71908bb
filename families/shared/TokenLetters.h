// A listed device's drive letters as the wrappers show them: CD-ROM, public, secure area,
// those it has.
#pragma once

#include <string>

#include "families/shared/DovTypes.h"

inline std::string TokenLetters(const _TUDVTokenInfo& token)
{
    std::string letters;
    for (const char c : {token.cCDROMDriveIdentifier, token.cPublicAreaDriveIdentifier, token.cSecureAreaDriveIdentifier}) {
        if (c != 0) letters += c;
    }
    return letters;
}
