// Where things live, each a setting under [paths] with a default for a real machine.
#pragma once

#include <filesystem>

#include "platform/Settings.h"

namespace platform {

// The folder of the running executable (or of the library that asks, see LibraryDir).
std::filesystem::path ExecutableDir();

// [paths] library_dir: the only folder libraries are loaded from; default: the executable's.
std::filesystem::path LibraryDir(const Settings& settings);
// [paths] lock_dir: the named mutexes' lock files; default /run/tolvane/locks, beside the
// letter table, where only root can make a folder (no other user can take the name first).
std::filesystem::path LockDir(const Settings& settings);
// [paths] letters: the machine's drive-letter table; default /run/tolvane/letters.
std::filesystem::path LetterTablePath(const Settings& settings);

}  // namespace platform
