// A file that decides what runs or whom to trust (the settings file, a library, the CA
// file, a key file): opened through the folder walk, never through a link, and examined on
// its descriptor, so that what is used is exactly what was checked.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/RegularFile.h"

namespace platform {

enum class Readers {
    kAnyone,     // it holds nothing secret (a library, a CA file)
    kNotOthers,  // it holds secrets: others may not read it
};

// The regular file when root or the running user owns it and every folder above it, none
// of them writable by group or others (a root-owned sticky folder may stand above), and,
// with kNotOthers, others may not read it. Otherwise nothing, and why, as words that follow
// the file's name, with the command that mends the file where one does ("is writable by
// group or others: chmod 600 FILE" or "chmod go-w FILE", "is refused: folder /a is writable by group or
// others"). A relative path is taken from the working folder. *missing tells a file or
// folder that does not exist.
std::optional<RegularFile> OpenTrustedFile(const std::filesystem::path& file, Readers readers, std::string* why,
                                           bool* missing = nullptr);

}  // namespace platform
