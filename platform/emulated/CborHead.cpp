/*
 * Appends CBOR items to a frame: the head carries the major type and the length or number, and the
 * string writers put their bytes right behind it.
 */
#include "platform/emulated/CborHead.h"

#include "platform/emulated/CborCursor.h"

namespace platform::emulated {

void AppendCborHead(SecureBytes& out, std::uint8_t major, std::uint64_t argument)
{
    const auto first = static_cast<std::uint8_t>(major << 5);
    // Up to 23 the argument sits in the first byte itself.
    if (argument < 24) {
        out.push_back(static_cast<std::uint8_t>(first | argument));
        return;
    }
    const int bytes = argument <= 0xFF ? 1 : argument <= 0xFFFF ? 2 : argument <= 0xFFFFFFFF ? 4 : 8;
    out.push_back(static_cast<std::uint8_t>(first | (bytes == 1 ? 24 : bytes == 2 ? 25 : bytes == 4 ? 26 : 27)));
    // Highest byte first: a text length of 500 is written as 79 01 F4.
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(argument >> (8 * i)));
}

void AppendCborText(SecureBytes& out, std::string_view text)
{
    AppendCborHead(out, kCborTextString, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

void AppendCborBytes(SecureBytes& out, std::span<const std::uint8_t> bytes)
{
    AppendCborHead(out, kCborByteString, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace platform::emulated
