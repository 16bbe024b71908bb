// Crypto++'s random-number interface over an ISAAC generator, so that its random
// integers, prime search and Rabin-Miller bases draw from CISAAC.
#pragma once

#include <crypto++/cryptlib.h>

#include "sdk/crypto/CISAAC.h"

class IsaacRandomSource final : public CryptoPP::RandomNumberGenerator {
public:
    explicit IsaacRandomSource(CISAAC& generator) : generator_(generator) {}

    // Each output word gives four bytes, least significant first.
    void GenerateBlock(CryptoPP::byte* output, std::size_t size) override;

private:
    CISAAC& generator_;
};
