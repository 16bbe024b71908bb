#include "families/f5304/api/FpdKeyPair.h"

#include <crypto++/nbtheory.h>

#include "platform/SecureBytes.h"
#include "platform/SecureRandom.h"
#include "sdk/services/LittleEndianNumber.h"

namespace f5304 {
namespace {

// A random number of `bits` bits (a multiple of 8) with the given top bits and bit 0 set.
bool RandomOdd(unsigned bits, unsigned topBits, CryptoPP::Integer* out)
{
    platform::SecureBytes bytes(bits / 8);
    if (!platform::SecureRandom(bytes.data(), bytes.size())) return false;
    bytes[0] |= 1;
    bytes.back() |= static_cast<unsigned char>(0xFF << (8 - topBits));
    *out = services::FromLittleEndian(bytes.data(), bytes.size());
    return true;
}

// The first prime at or above a random odd start that still has its two top bits set.
bool RandomPrime(CryptoPP::Integer* prime)
{
    for (;;) {
        CryptoPP::Integer candidate;
        if (!RandomOdd(256, 2, &candidate)) return false;
        while (!CryptoPP::IsPrime(candidate)) candidate += 2;
        if (candidate.BitCount() == 256 && candidate.GetBit(254)) {
            *prime = candidate;
            return true;
        }
    }
}

}  // namespace

bool GenerateFpdKeyPair(services::Ff03HostKey& key)
{
    for (;;) {
        CryptoPP::Integer p, q, d;
        if (!RandomPrime(&p)) return false;
        do {
            if (!RandomPrime(&q)) return false;
        } while (q == p);
        const CryptoPP::Integer phi = (p - 1) * (q - 1);
        do {
            if (!RandomOdd(512, 0, &d)) return false;  // 512 random bits, cut to 511
            d = (d >> 1) | CryptoPP::Integer::Power2(510) | 1;
        } while (CryptoPP::Integer::Gcd(d, phi) != 1);
        const CryptoPP::Integer e = d.InverseMod(phi);
        if (services::ToLittleEndian(p * q, key.n.data(), services::kFf03NumberSize) &&
            services::ToLittleEndian(e, key.e.data(), services::kFf03NumberSize) &&
            services::ToLittleEndian(d, key.d.data(), services::kFf03NumberSize)) {
            return true;
        }
    }
}

}  // namespace f5304
