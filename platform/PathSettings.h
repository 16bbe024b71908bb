// Every setting whose value is a path, with what the program takes from what it names:
// that sets the rule the file or folder is held to when it is opened (platform/TrustedFile.h,
// platform/CoordinationFolder.h). A setting read as a file goes through ReadSettingFile,
// which takes its kind from this list, so a key missing here is refused wherever it is read.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/SecureBytes.h"
#include "platform/Settings.h"
#include "platform/TrustedFile.h"

namespace platform {

enum class PathKind {
    kSecret,              // a file of secrets (a key file or table): its owner's alone
    kAnchor,              // a file that decides whom to trust (the CA file, a pin list)
    kProgram,             // a program the program runs: held as an anchor, then run from it
    kLibraryFolder,       // the only folder libraries load from, each library an anchor
    kCoordinationFolder,  // the lock folder, with its lock files
    kCoordinationFile,    // a table in a coordination folder (the letter table)
};

struct PathSetting {
    std::string_view section;
    std::string_view key;
    PathKind kind;
};

std::span<const PathSetting> PathSettings();

// The whole file the setting names, of at most or exactly `size` bytes, read through the
// door with its kind's rule (a secret or an anchor), in a block wiped on release. Otherwise
// nothing, and why, naming the key and the file ("[sdk] device_auth_key: /k/pieces.bin is
// readable by group or others: chmod 600 /k/pieces.bin", "[sdk] device_auth_key is not
// set"); *unset tells a key that is not set.
std::optional<SecureBytes> ReadSettingFile(const Settings& settings, std::string_view section, std::string_view key,
                                           std::size_t size, Length length, std::string* why, bool* unset = nullptr);

}  // namespace platform
