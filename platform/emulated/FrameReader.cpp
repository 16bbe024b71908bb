#include "platform/emulated/FrameReader.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/emulated/WireFrames.h"

namespace platform::emulated {
namespace {

constexpr std::size_t kHeader = 4;
constexpr std::size_t kFirstRoom = 64 * 1024;

}  // namespace

std::optional<std::span<const std::uint8_t>> FrameReader::Next(int fd)
{
    Release();
    for (;;) {
        std::size_t wanted = kHeader;
        if (held_ >= kHeader) {
            const std::uint32_t n = FrameLength(buffer_.data());
            if (n == 0 || n > kMaxFrame) return std::nullopt;
            wanted += n;
            if (held_ >= wanted) {
                taken_ = wanted;
                return std::span<const std::uint8_t>(buffer_.data() + kHeader, n);
            }
        }
        if (!Receive(fd, wanted)) return std::nullopt;
    }
}

bool FrameReader::Receive(int fd, std::size_t wanted)
{
    if (held_ == buffer_.size()) {
        // At most doubling what came so far, and never past the frame.
        buffer_.resize(std::max(kFirstRoom, std::min(wanted, held_ * 2)));
    }
    for (;;) {
        const ssize_t n = ::recv(fd, buffer_.data() + held_, buffer_.size() - held_, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        held_ += static_cast<std::size_t>(n);
        return true;
    }
}

void FrameReader::Release()
{
    if (taken_ == 0) return;
    const std::size_t rest = held_ - taken_;
    std::memmove(buffer_.data(), buffer_.data() + taken_, rest);
    SecureWipe(buffer_.data() + rest, taken_);
    held_ = rest;
    taken_ = 0;
}

}  // namespace platform::emulated
