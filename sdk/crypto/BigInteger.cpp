#include "sdk/crypto/BigInteger.h"

namespace BigInteger {

void Release(CryptoPP::Integer& value)
{
    CryptoPP::Integer released;
    value.swap(released);  // the old words leave with `released`
}

bool Equals(const CryptoPP::Integer& a, const CryptoPP::Integer& b)
{
    return a.Compare(b) == 0;
}

bool IsEven(const CryptoPP::Integer& value)
{
    return !value.GetBit(0);
}

}  // namespace BigInteger
