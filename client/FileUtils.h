// File-system helpers of the client and the program's drive scan.
#pragma once

#include <filesystem>

namespace coso {

// Creates every missing folder of path (0700) through the trusted folder walk
// (platform/TrustedFolder.h: no link followed, every folder on the way owned by root or
// the running user and writable by no one else); with skipLast the last component
// (usually a file name) is left out. 0, or the errno value of the first failure (EACCES
// for a folder not trusted; the folders made before it stay).
unsigned int CreateDirectoryRecursive(const std::filesystem::path& path, bool skipLast);

// Whether something exists at path (links are followed).
bool FileExists(const std::filesystem::path& path);

}  // namespace coso
