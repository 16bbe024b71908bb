// Copies a file's or a folder's bytes to a new file with its holes kept as holes, so that a large sparse
// image costs only its written extents.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Replaces `to` (never through a link, mode 0600) with the bytes of `from`; the data extents
// are copied, the rest stays holes. False with *error when a file fails.
bool CopySparseFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error);
// Replaces the folder `to` with a copy of the folder `from`: its folders, and its regular
// files as CopySparseFile copies them; anything else (a link, a socket) is refused.
bool CopySparseFolder(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error);

}  // namespace platform
