// Writes a file whole: to a new file beside it, then renamed over the old one, so that a
// reader sees the old contents or the new, never a part.
#pragma once

#include <filesystem>
#include <string>

namespace emulator {

bool ReplaceFile(const std::filesystem::path& file, const std::string& contents);

}  // namespace emulator
