/*
 * Makes RSA key pairs from two random primes of half the modulus length. Generate settles on e and
 * inverts it to get d, while GenerateAlt draws d and inverts it to get e; both work modulo (p -
 * 1)(q - 1). Their randomness comes from the one generator_ member, and both refuse to run unless
 * it was seeded. The key members are assigned only once the search has succeeded, and exceptions
 * on the way turn into a false result.
 */
#include "sdk/crypto/CRSAKey.h"

#include <crypto++/nbtheory.h>

#include <exception>
#include <stdexcept>

#include "sdk/crypto/IsaacRandomSource.h"

namespace {

using CryptoPP::Integer;

bool SupportedSize(unsigned int bits)
{
    return bits == 512 || bits == 1024 || bits == 2048;
}

// Level 0: trial division, strong probable-prime tests and one Rabin-Miller round;
// level 1 and above add 100 further rounds.
bool PassesPrimalityTest(CryptoPP::RandomNumberGenerator& rng, const Integer& p, int level)
{
    return CryptoPP::IsPrime(p) && CryptoPP::RabinMillerTest(rng, p, 1) &&
           (level == 0 || CryptoPP::RabinMillerTest(rng, p, 100));
}

// A random prime of exactly half bits with its two top bits set, so that the product
// of two of them has exactly twice as many bits.
Integer PrimeCandidate(CryptoPP::RandomNumberGenerator& rng, unsigned int half)
{
    // For half = 256 the smallest candidate is 0.75 * 2^256, so a product is at least 0.5625 *
    // 2^512, above the 2^511 needed for 512 bits.
    const Integer low = Integer::Power2(half - 1) + Integer::Power2(half - 2);
    const Integer high = Integer::Power2(half) - 1;
    Integer p;
    if (!p.Randomize(rng, low, high, Integer::PRIME)) throw std::runtime_error("no prime in range");
    return p;
}

Integer Prime(CryptoPP::RandomNumberGenerator& rng, unsigned int half, int level)
{
    for (;;) {
        Integer p = PrimeCandidate(rng, half);
        if (PassesPrimalityTest(rng, p, level)) return p;
    }
}

}  // namespace

bool CRSAKey::Generate(unsigned int bits, unsigned int flags)
{
    if (!SupportedSize(bits) || !generator_.IsSeeded()) return false;
    try {
        IsaacRandomSource rng(generator_);
        const int level = (flags & kLightPrimalityTest) ? 0 : 3;
        Integer n, duv, e;
        for (;;) {
            const Integer p = Prime(rng, bits / 2, level);
            const Integer q = Prime(rng, bits / 2, level);
            n = p * q;
            duv = (q - 1) * (p - 1);
            if (flags & kExponent65537) {
                e = 65537;
                if (Integer::Gcd(e, duv) == 1) break;
                // With this flag both primes are drawn again; without it they are kept and the
                // search falls through to a random exponent.
                if (flags & kNewPrimesIfNotCoprime) continue;
            }
            const Integer low(65537), high = Integer::Power2(256) - 1;
            do {
                e.Randomize(rng, low, high);
                // duv is even, so an even e could never be coprime to it. The upper bound is odd,
                // so setting the bit cannot leave the range.
                e.SetBit(0);
            } while (Integer::Gcd(e, duv) != 1);
            break;
        }
        d_ = e.InverseMod(duv);
        e_ = e;
        n_ = n;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool CRSAKey::GenerateAlt(unsigned int bits)
{
    if (!SupportedSize(bits) || !generator_.IsSeeded()) return false;
    try {
        IsaacRandomSource rng(generator_);
        constexpr int kLevel = 3;
        Integer p, q;
        bool pPassed = false, qPassed = false;
        // A prime that has passed is kept, and only the one that failed is drawn again.
        while (!pPassed || !qPassed) {
            if (!pPassed) {
                p = PrimeCandidate(rng, bits / 2);
                pPassed = PassesPrimalityTest(rng, p, kLevel);
            }
            if (!qPassed) {
                q = PrimeCandidate(rng, bits / 2);
                qPassed = PassesPrimalityTest(rng, q, kLevel);
            }
        }
        const Integer n = p * q;
        const Integer duv = (q - 1) * (p - 1);
        const Integer low = Integer::Power2(bits - 2) + 1, high = n - 2;
        Integer d;
        // The inverse below exists only when d is coprime to duv. Even draws are not adjusted as
        // in Generate; the Gcd test rejects them.
        do {
            d.Randomize(rng, low, high);
        } while (Integer::Gcd(d, duv) != 1);
        e_ = d.InverseMod(duv);
        d_ = d;
        n_ = n;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
