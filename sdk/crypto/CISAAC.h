// ISAAC, the published pseudo-random generator (randinit and isaac), as the random
// source of the SDK's RSA key generation. The default constructor seeds it from the
// platform's secure random source.
#pragma once

#include <array>
#include <cstdint>

class CISAAC {
public:
    static constexpr int kWords = 256;
    static constexpr int kSeedBytes = 256;

    // 256 seed bytes from the secure random source in the first 64 words of the seed.
    CISAAC();
    // A given seed: for reproducible sequences only.
    explicit CISAAC(const std::array<std::uint32_t, kWords>& seed);
    ~CISAAC();
    CISAAC(const CISAAC&) = delete;
    CISAAC& operator=(const CISAAC&) = delete;

    // False when the secure random source failed: the generator must not be used then.
    bool IsSeeded() const { return seeded_; }

    // randinit: mixes the golden ratio with results (when useSeed is set) and memory,
    // then one Generate; count = 256.
    void Init(int useSeed);
    // One round of isaac: 256 new results.
    void Generate();
    // Hands out each batch from the last word down to the first.
    std::uint32_t Next();

private:
    std::uint32_t count_ = 0;
    std::uint32_t results_[kWords] = {};
    std::uint32_t memory_[kWords] = {};
    std::uint32_t a_ = 0, b_ = 0, c_ = 0;
    bool seeded_ = false;
};
