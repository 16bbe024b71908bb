// The one door for a file the program opens by a path from its settings or from a fixed
// place (the settings file, a library, the CA file, a key file or table, a pin list, a
// program it runs): opened through the folder walk, never through a link, and examined on
// its descriptor, so that what is used is exactly what was checked.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/RegularFile.h"
#include "platform/SecureBytes.h"

namespace platform {

// What the file is to the program, which sets the rule for its mode.
enum class FileKind {
    kAnchor,  // decides whom to trust or what runs (a library, the CA file, a pin list, a
              // program): writable by its owner alone
    kSecret,  // holds secrets (the settings file, a key file or table): readable and writable
              // by its owner alone, no bit for group or others
};

// The regular file when root or the running user owns it and every folder above it, none
// of them writable by group or others (a root-owned sticky folder may stand above), and
// its mode fits its kind. Otherwise nothing, and why, as words that follow the file's
// name, with the command that mends the file where one does ("is writable by group or
// others: chmod go-w FILE", "is readable by group or others: chmod 600 FILE", "is refused:
// folder /a is writable by group or others"). A relative path is taken from the working
// folder. *missing tells a file or folder that does not exist.
std::optional<RegularFile> OpenTrustedFile(const std::filesystem::path& file, FileKind kind, std::string* why,
                                           bool* missing = nullptr);

// How a size bound holds.
enum class Length { kAtMost, kExactly };

// The whole trusted file, of at most or of exactly `size` bytes, in a block wiped on
// release; otherwise nothing, and why as OpenTrustedFile says it ("is larger than 256
// bytes", "is not 256 bytes long").
std::optional<SecureBytes> ReadTrustedFile(const std::filesystem::path& file, FileKind kind, std::size_t size,
                                           Length length, std::string* why, bool* missing = nullptr);

}  // namespace platform
