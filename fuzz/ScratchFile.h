// A file in a folder of the fuzzing process's own, rewritten with each input, for
// parsers that read a path the way their caller hands it over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace fuzz {

// The process's folder, made at the first call and removed at exit.
const std::filesystem::path& ScratchFolder();
// Replaces the file's contents with bytes; the file is 0600.
void WriteScratchFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

}  // namespace fuzz
