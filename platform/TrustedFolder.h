// The folder walk for a file that decides what runs or whom to trust: every folder from
// "/" down is opened without following links, one from the other, and examined on its
// descriptor, so nothing can be swapped in between the check and the use.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/emulated/UniqueFd.h"

namespace platform {

// Whether a folder of this owner and mode may stand above such a file: owned by root or
// the running user and writable by neither group nor others, or root's with the sticky bit
// (as /tmp), where others can neither rename nor remove what is not theirs.
bool IsTrustedFolder(unsigned owner, unsigned mode);

enum class MissingFolders {
    kRefuse,
    kMake,  // a folder missing on the way is made (0700), then checked as the others
};

// The absolute folder opened as a path descriptor (O_PATH) when it and every folder above
// it are trusted; otherwise nothing, and why, naming the folder at fault ("folder /a is
// writable by group or others", "folder /a/l is a symbolic link"), with errno telling the
// failure (EACCES for a folder not trusted, ELOOP for a link). *missing tells a folder
// that does not exist.
std::optional<emulated::UniqueFd> OpenTrustedFolder(const std::filesystem::path& folder, std::string* why,
                                                    bool* missing = nullptr,
                                                    MissingFolders missingFolders = MissingFolders::kRefuse);

}  // namespace platform
