// Frames read off a stream socket into a buffer kept from frame to frame. A read takes as
// many bytes as the socket holds and the room allows, so that a frame whose peer wrote it
// at once costs one recv; bytes of a following frame stay for the next call. The room
// starts small, so that a connection of short frames costs little, and grows with the
// bytes that came, never with a length alone past 64 KiB. A dropped frame's bytes are
// zeroed at once; what the room ever held is zeroed again when it goes, never the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace platform::emulated {

class FrameReader {
public:
    FrameReader() = default;
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;
    ~FrameReader();

    // The next frame's CBOR bytes, valid until the next call or Release; nothing when the
    // peer closed or sent a length out of bounds. Releases the frame returned before.
    std::optional<std::span<const std::uint8_t>> Next(int fd);
    // Drops the frame last returned and zeros the bytes it leaves.
    void Release();

private:
    // One recv into the room after what is held; false when the peer closed or failed.
    bool Receive(int fd, std::size_t wanted);
    // A larger room for a frame of `wanted` bytes with its header, what is held moved in.
    void Grow(std::size_t wanted);

    std::unique_ptr<std::uint8_t[]> room_;
    std::size_t size_ = 0;   // the room's bytes
    std::size_t used_ = 0;   // the most the room has held
    std::size_t held_ = 0;   // the bytes that came in and were not dropped yet
    std::size_t taken_ = 0;  // the length of the frame last returned, with its header
};

}  // namespace platform::emulated
