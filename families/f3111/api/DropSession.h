// Ending a session whose state the host no longer knows.
#pragma once

#include "families/f3111/api/Dov32Api.h"

namespace f3111 {

// For a session whose last command may have been carried out unanswered (its domain may be
// logged in, and the drive's write chain may have moved past the handle's): a logout, then
// the release, each sent without reading the drive first, so that a drive whose answers are
// lost still carries them out; a volume domain's volume is held and dismounted around them,
// as a logout holds it. 0 when the release was answered, the handle left released (its block
// all zeros); else the codes of the session preamble, 20 without the key, 104 with nothing
// sent when the volume the host shows cannot be held, or 26 with the handle kept for another
// attempt.
unsigned int DropSession(char tokenDriveIdentifier, Handle* handle);

}  // namespace f3111
