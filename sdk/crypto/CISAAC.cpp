/*
 * Generates 32-bit pseudo-random words in batches of 256. Both constructors place the seed in
 * results_ and call Init, which spreads it over memory_ and produces the first batch; Next then
 * hands out words and calls Generate when the batch is used up.
 */
#include "sdk/crypto/CISAAC.h"

#include <cstring>

#include "platform/SecureBytes.h"
#include "platform/SecureRandom.h"

namespace {

void Mix(std::uint32_t (&x)[8])
{
    auto& [a, b, c, d, e, f, g, h] = x;
    a ^= b << 11; d += a; b += c;
    b ^= c >> 2;  e += b; c += d;
    c ^= d << 8;  f += c; d += e;
    d ^= e >> 16; g += d; e += f;
    e ^= f << 10; h += e; f += g;
    f ^= g >> 4;  a += f; g += h;
    g ^= h << 8;  b += g; h += a;
    h ^= a >> 9;  c += h; a += b;
}

}  // namespace

CISAAC::CISAAC()
{
    unsigned char seed[kSeedBytes];
    seeded_ = platform::SecureRandom(seed, sizeof seed);
    // The other 192 words of results_ stay zero from their initializer.
    std::memcpy(results_, seed, sizeof seed);  // the first 64 words, machine order
    platform::SecureWipe(seed, sizeof seed);
    Init(1);
}

CISAAC::CISAAC(const std::array<std::uint32_t, kWords>& seed) : seeded_(true)
{
    std::memcpy(results_, seed.data(), sizeof results_);
    Init(1);
}

CISAAC::~CISAAC()
{
    platform::SecureWipe(results_, sizeof results_);
    platform::SecureWipe(memory_, sizeof memory_);
    a_ = b_ = c_ = 0;
}

// The seed is read from results_, which the closing Generate overwrites, so a second Init(1) would
// seed from the current output instead.
void CISAAC::Init(int useSeed)
{
    a_ = b_ = c_ = 0;
    std::uint32_t x[8];
    for (auto& w : x) w = 0x9E3779B9;  // the golden ratio
    for (int i = 0; i < 4; ++i) Mix(x);
    const auto pass = [&](const std::uint32_t* source) {
        for (int i = 0; i < kWords; i += 8) {
            if (source) {
                for (int j = 0; j < 8; ++j) x[j] += source[i + j];
            }
            Mix(x);
            std::memcpy(memory_ + i, x, sizeof x);
        }
    };
    pass(useSeed ? results_ : nullptr);
    // The second pass lets late seed words influence the early words of memory_ too, which the
    // first pass filled before reading them.
    if (useSeed) pass(memory_);
    platform::SecureWipe(x, sizeof x);
    Generate();
    count_ = kWords;
}

void CISAAC::Generate()
{
    b_ += ++c_;
    for (int i = 0; i < kWords; ++i) {
        const std::uint32_t x = memory_[i];
        switch (i % 4) {
            case 0: a_ ^= a_ << 13; break;
            case 1: a_ ^= a_ >> 6; break;
            case 2: a_ ^= a_ << 2; break;
            default: a_ ^= a_ >> 16; break;
        }
        a_ += memory_[(i + 128) % kWords];
        // Bits 2 to 9 of x pick this word, and bits 10 to 17 of y pick the one below.
        const std::uint32_t y = memory_[(x >> 2) % kWords] + a_ + b_;
        memory_[i] = y;
        b_ = memory_[(y >> 10) % kWords] + x;
        results_[i] = b_;
    }
}

std::uint32_t CISAAC::Next()
{
    if (count_ == 0) {
        Generate();
        count_ = kWords;
    }
    // After a refill count_ is 256, so the first word returned is results_[255] and results_[0] is
    // the last.
    return results_[--count_];
}
