// The version.ini gate of the drive scan: a drive is offered only when the root of
// its first letter holds a version.ini with an accepted build number and one of the
// known on-drive manager programs. File names are compared without regard to case.
#pragma once

#include <cstddef>

#include "app/DriveSource.h"
#include "app/VersionIni.h"

namespace tolvane {

// A larger version.ini fails the gate.
inline constexpr std::size_t kVersionIniMaxBytes = 64 * 1024;

// Reads and parses the letter's version.ini; false when it cannot be read or has no build number.
bool ReadVersionIni(DriveSource& source, char letter, VersionInfo& out);
// One of the on-drive manager programs is in the letter's root.
bool FindOnDriveProgram(DriveSource& source, char letter);
bool CheckVersionIni(DriveSource& source, char letter);

}  // namespace tolvane
