// Frames read off a stream socket into a buffer kept from frame to frame. A read takes as
// many bytes as the socket holds and the room allows, so that a frame whose peer wrote it
// at once costs one recv; bytes of a following frame stay for the next call. The buffer
// grows with the bytes that came, never with a length alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/SecureBytes.h"

namespace platform::emulated {

class FrameReader {
public:
    // The next frame's CBOR bytes, valid until the next call or Release; nothing when the
    // peer closed or sent a length out of bounds. Releases the frame returned before.
    std::optional<std::span<const std::uint8_t>> Next(int fd);
    // Drops the frame last returned and zeros the bytes it leaves.
    void Release();

private:
    // One recv into the room after what is held; false when the peer closed or failed.
    bool Receive(int fd, std::size_t wanted);

    SecureBytes buffer_;  // its size is the room; the first held_ bytes came in
    std::size_t held_ = 0;
    std::size_t taken_ = 0;  // the length of the frame last returned, with its header
};

}  // namespace platform::emulated
