/*
 * Appends request bodies to an open file, each behind a four-byte little-endian length. The
 * descriptor doubles as the flag that a capture is running.
 */
#include "emulator/RequestCapture.h"

#include <fcntl.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

namespace emulator {

std::string RequestCapture::Start(const std::filesystem::path& file)
{
    Stop();
    fd_.Reset(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd_ ? "" : file.string() + ": " + std::strerror(errno);
}

void RequestCapture::Add(std::span<const std::uint8_t> body)
{
    if (!fd_) return;
    std::uint8_t length[4];
    for (int i = 0; i < 4; ++i) length[i] = static_cast<std::uint8_t>(body.size() >> (8 * i));
    // The cast is needed because iovec has no const pointer; writev only reads through it.
    iovec pieces[2] = {{length, sizeof length}, {const_cast<std::uint8_t*>(body.data()), body.size()}};
    const ssize_t written = ::writev(fd_.Get(), pieces, 2);
    // After a short write the file ends in a torn record, so nothing more may be appended behind
    // it.
    if (written != static_cast<ssize_t>(sizeof length + body.size())) Stop();
}

}  // namespace emulator
