/*
 * Cuts length-prefixed frames out of a byte stream collected in one room. Next drops the frame it
 * returned before, then checks whether the held bytes make a whole frame and asks Receive for more
 * until they do. Receive calls Grow only when the room is full. A frame begins at the room's first
 * byte, because Release moves what follows it to the front.
 */
#include "platform/emulated/FrameReader.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/SecureBytes.h"
#include "platform/emulated/WireFrames.h"

namespace platform::emulated {
namespace {

constexpr std::size_t kHeader = 4;
constexpr std::size_t kFirstRoom = 4 * 1024;   // a request or a reply without a block of data
constexpr std::size_t kGrownRoom = 64 * 1024;  // the most a length alone makes room for

}  // namespace

FrameReader::~FrameReader()
{
    SecureWipe(room_.get(), used_);
}

std::optional<std::span<const std::uint8_t>> FrameReader::Next(int fd)
{
    Release();
    for (;;) {
        std::size_t wanted = kHeader;
        if (held_ >= kHeader) {
            const std::uint32_t n = FrameLength(room_.get());
            // Checked before the length is used, so an impossible length neither enlarges the room
            // nor waits for bytes.
            if (n == 0 || n > kMaxFrame) return std::nullopt;
            wanted += n;
            if (held_ >= wanted) {
                taken_ = wanted;
                return std::span<const std::uint8_t>(room_.get() + kHeader, n);
            }
        }
        if (!Receive(fd, wanted)) return std::nullopt;
    }
}

// With wanted at 200004 and steady input the rooms are 4096, 65536, 131072 and 200004 bytes.
void FrameReader::Grow(std::size_t wanted)
{
    // The first room; then at most 64 KiB or double what came so far, never past the frame.
    const std::size_t size = size_ == 0 ? kFirstRoom : std::max(std::min(wanted, kGrownRoom), std::min(wanted, held_ * 2));
    auto room = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    if (held_ > 0) std::memcpy(room.get(), room_.get(), held_);
    SecureWipe(room_.get(), used_);
    room_ = std::move(room);
    size_ = size;
    // Only the moved bytes were written to the new room, so the wipe range starts again from them.
    used_ = held_;
}

bool FrameReader::Receive(int fd, std::size_t wanted)
{
    // A full room here still lacks part of the frame, so Grow makes it larger and recv is not
    // asked for zero bytes, whose result of 0 would look like a closed peer.
    if (held_ == size_) Grow(wanted);
    for (;;) {
        const ssize_t n = ::recv(fd, room_.get() + held_, size_ - held_, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        held_ += static_cast<std::size_t>(n);
        used_ = std::max(used_, held_);
        return true;
    }
}

void FrameReader::Release()
{
    if (taken_ == 0) return;
    const std::size_t rest = held_ - taken_;
    std::memmove(room_.get(), room_.get() + taken_, rest);
    // With 30 bytes held and 20 taken, 10 move to the front and bytes 10 to 29 are zeroed.
    SecureWipe(room_.get() + rest, taken_);
    held_ = rest;
    taken_ = 0;
}

}  // namespace platform::emulated
