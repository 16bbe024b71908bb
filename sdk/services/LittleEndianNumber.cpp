/*
 * Converts between fixed-size byte strings and Crypto++ integers, and computes modular powers on
 * such strings. ModularPower brings its inputs in through FromLittleEndian and hands its result to
 * ToLittleEndian.
 */
#include "sdk/services/LittleEndianNumber.h"

#include <crypto++/nbtheory.h>

#include <cstring>

namespace services {

CryptoPP::Integer FromLittleEndian(const std::uint8_t* bytes, std::size_t size)
{
    return CryptoPP::Integer(bytes, size, CryptoPP::Integer::UNSIGNED, CryptoPP::LITTLE_ENDIAN_ORDER);
}

bool ToLittleEndian(const CryptoPP::Integer& value, std::uint8_t* out, std::size_t size)
{
    std::memset(out, 0, size);
    // The output is cleared first, so a refused value leaves zeros: 256 needs two bytes and fails
    // for size 1.
    if (value.IsNegative() || value.MinEncodedSize() > size) return false;
    for (std::size_t i = 0; i < size; ++i) out[i] = value.GetByte(i);
    return true;
}

bool ModularPower(const std::uint8_t* base, const std::uint8_t* exponent, const std::uint8_t* modulus,
                  std::uint8_t* out, std::size_t size)
{
    const CryptoPP::Integer n = FromLittleEndian(modulus, size);
    // Division by zero has no remainder, so this must be caught before the exponentiation.
    if (n.IsZero()) {
        std::memset(out, 0, size);
        return false;
    }
    return ToLittleEndian(CryptoPP::ModularExponentiation(FromLittleEndian(base, size), FromLittleEndian(exponent, size), n), out,
                          size);
}

}  // namespace services
