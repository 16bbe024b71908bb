// Helpers of the controller SDK over Crypto++'s big integers.
#pragma once

#include <crypto++/integer.h>

namespace BigInteger {

// Frees the integer's words (Crypto++ wipes them as it frees them); it is then 0 and
// holds no significant word.
void Release(CryptoPP::Integer& value);
// Whether comparing the two gives 0.
bool Equals(const CryptoPP::Integer& a, const CryptoPP::Integer& b);
// Whether the lowest bit of the magnitude is clear.
bool IsEven(const CryptoPP::Integer& value);

}  // namespace BigInteger
