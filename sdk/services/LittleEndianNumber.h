// Numbers of the RSA protocols, carried least significant byte first, over Crypto++'s
// big integers.
#pragma once

#include <cstddef>
#include <cstdint>

#include <crypto++/integer.h>

namespace services {

CryptoPP::Integer FromLittleEndian(const std::uint8_t* bytes, std::size_t size);
// The number as size bytes, least significant first; false (out zeroed) when it needs more.
bool ToLittleEndian(const CryptoPP::Integer& value, std::uint8_t* out, std::size_t size);
// base^exponent mod modulus, all size-byte little-endian strings; false for a zero modulus.
bool ModularPower(const std::uint8_t* base, const std::uint8_t* exponent, const std::uint8_t* modulus,
                  std::uint8_t* out, std::size_t size);

}  // namespace services
