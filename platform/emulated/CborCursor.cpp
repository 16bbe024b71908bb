/*
 * Steps through CBOR bytes: Head decodes an item's head, then Take hands out a string's bytes as a
 * view, both moving the same position forward.
 */
#include "platform/emulated/CborCursor.h"

namespace platform::emulated {

bool CborCursor::Head(std::uint8_t& major, std::uint8_t& info, std::uint64_t& argument)
{
    if (Left() == 0) return false;
    const std::uint8_t first = bytes_[at_++];
    major = first >> 5;
    info = first & 0x1F;
    argument = 0;
    if (major == 7 && info >= 20 && info <= 22) return true;
    if (info < 24) {
        argument = info;
        return major != 7;
    }
    const std::size_t width = info == 24 ? 1 : info == 25 ? 2 : info == 26 ? 4 : info == 27 ? 8 : 0;
    // The width test comes before the read. Bytes 19 01 F4 give info 25, width 2 and argument 500.
    if (width == 0 || (major == 7 && width == 1) || Left() < width) return false;
    for (std::size_t i = 0; i < width; ++i) argument = argument << 8 | bytes_[at_++];
    return true;
}

bool CborCursor::Take(std::uint64_t n, std::span<const std::uint8_t>& out)
{
    if (n > Left()) return false;
    out = bytes_.subspan(at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
    return true;
}

}  // namespace platform::emulated
