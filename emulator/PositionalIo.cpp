/*
 * Loops over pread and pwrite until the span is used up, moving span and offset on by what each
 * call transferred. The descriptor's own file position is not used.
 */
#include "emulator/PositionalIo.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace emulator {

bool ReadAt(int fd, std::span<std::uint8_t> bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // Only the part not yet read is zeroed: 100 bytes asked for with 60 left give 60 from the
        // file and 40 zeros.
        if (n == 0) {
            std::fill(bytes.begin(), bytes.end(), 0);
            return true;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        offset += n;
    }
    return true;
}

bool WriteAt(int fd, std::span<const std::uint8_t> bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as a failure here, or the loop could spin without progress.
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        offset += n;
    }
    return true;
}

}  // namespace emulator
