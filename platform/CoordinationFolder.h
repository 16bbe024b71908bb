// A folder in which the processes of the machine coordinate (the lock folder, the letter
// table's folder): whoever may write it, or a file in it, can stall or split what the
// program's processes do there, so it and what it holds are its owner's alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/FileTrust.h"
#include "platform/RegularFile.h"
#include "platform/emulated/UniqueFd.h"

namespace platform {

// The folder opened as a path descriptor (O_PATH), made (0700) with any folder missing
// above it, when it and every folder above it are trusted (platform/TrustedFolder.h) and
// it is owned by root or the running user and writable by no one else (a sticky folder
// open to all is refused here). Otherwise nothing, and why, naming the folder at fault
// ("folder /a is owned by uid 65534, neither root nor the running user").
std::optional<emulated::UniqueFd> OpenCoordinationFolder(const std::filesystem::path& folder, std::string* why);

// Why a file in such a folder may not be used, as words that follow its name: it must be
// owned by root or the running user, with no bit for group or others (whoever may only
// read a lock file may hold a lock on it). Nothing when it may.
std::optional<std::string> CoordinationFileDistrust(unsigned owner, unsigned permissions);

enum class MissingFile { kRefuse, kMake };

// The regular file of this name in the open folder (made 0600 first when missing and asked
// to), opened as platform/RegularFile.h opens one, when CoordinationFileDistrust finds
// nothing; otherwise nothing, and why as words that follow its name ("is a FIFO, not a
// regular file", "is readable by group or others"). *missing tells a file that is not there.
std::optional<RegularFile> OpenCoordinationFile(int folder, const std::string& name, MissingFile missingFile,
                                                std::string* why, bool* missing = nullptr);

}  // namespace platform
