/*
 * Cuts the generator's 32-bit words into bytes until the request is filled.
 */
#include "sdk/crypto/IsaacRandomSource.h"

#include <algorithm>
#include <cstring>

#include "platform/SecureBytes.h"

void IsaacRandomSource::GenerateBlock(CryptoPP::byte* output, std::size_t size)
{
    while (size > 0) {
        const std::uint32_t word = generator_.Next();
        unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                  static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
        // A request for 6 bytes takes two words and drops the last two bytes; nothing is kept, so
        // the next call starts with a new word.
        const std::size_t n = std::min<std::size_t>(size, sizeof bytes);
        std::memcpy(output, bytes, n);
        platform::SecureWipe(bytes, sizeof bytes);
        output += n;
        size -= n;
    }
}
