// An RSA key pair of 512, 1024 or 2048 bits, made with the ISAAC generator over
// Crypto++'s big integers and primality tests.
#pragma once

#include <crypto++/integer.h>

#include "sdk/crypto/CISAAC.h"

class CRSAKey {
public:
    // Flags of Generate.
    static constexpr unsigned int kExponent65537 = 1;      // e = 65537 instead of a random exponent
    static constexpr unsigned int kLightPrimalityTest = 2;  // level 0 instead of 3
    static constexpr unsigned int kNewPrimesIfNotCoprime = 4;  // when 65537 does not fit

    // Seeds the generator from the secure random source; e, d and n zero.
    CRSAKey() = default;
    CRSAKey(const CRSAKey&) = delete;
    CRSAKey& operator=(const CRSAKey&) = delete;

    // A key pair whose modulus has exactly bits bits (primes of bits / 2 bits each).
    // False, with nothing changed, for another size or when the generator is unusable.
    bool Generate(unsigned int bits, unsigned int flags);
    // The second procedure: d is drawn and e derived. Same sizes and failures.
    bool GenerateAlt(unsigned int bits);

    const CryptoPP::Integer& PublicExponent() const { return e_; }
    const CryptoPP::Integer& PrivateExponent() const { return d_; }
    const CryptoPP::Integer& Modulus() const { return n_; }

private:
    CISAAC generator_;
    // Crypto++ wipes an integer's words when it frees them.
    CryptoPP::Integer e_, d_, n_;
};
