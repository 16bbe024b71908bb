// Whole reads and writes at a file offset, retried over short transfers and signals.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>

namespace emulator {

// Bytes past the end of the file read as zeros.
bool ReadAt(int fd, std::span<std::uint8_t> bytes, off_t offset);
bool WriteAt(int fd, std::span<const std::uint8_t> bytes, off_t offset);

}  // namespace emulator
