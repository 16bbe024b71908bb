// File-system helpers of the client and the program's drive scan.
#pragma once

#include <filesystem>

namespace coso {

// Creates every missing folder of path; with skipLast the last component (usually
// a file name) is left out. 0, or the errno value of the first failure (the
// folders made before it stay).
unsigned int CreateDirectoryRecursive(const std::filesystem::path& path, bool skipLast);

// Whether something exists at path (links are followed).
bool FileExists(const std::filesystem::path& path);

}  // namespace coso
