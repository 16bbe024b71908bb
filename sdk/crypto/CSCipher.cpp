/*
 * Seals a 512-byte block in place and opens it again with the same XOR pass. Encoding fills the
 * trailer from the data, scrambles the block and then puts the seed back in clear; decoding reads
 * that seed first and checks the trailer afterwards. The register starts from the seed and the
 * constants, so both sides need the same constants.
 */
#include "sdk/crypto/CSCipher.h"

#include <cstdint>
#include <random>

#include "platform/SecureRandom.h"

namespace {

std::uint16_t CheckSum(const unsigned char* block)
{
    // The 254 big-endian words are added modulo 65536: 0x0102 and 0xFF00 give 0x0002.
    std::uint16_t sum = 0;
    for (int i = 0; i < CSCipher::kDataSize; i += 2) {
        sum = static_cast<std::uint16_t>(sum + ((block[i] << 8) | block[i + 1]));
    }
    return sum;
}

// Seeds of encoded blocks protect nothing; a private generator keeps them apart from
// the process's rand() and varies them within one second.
unsigned char NextSeed()
{
    thread_local std::minstd_rand generator = [] {
        std::uint32_t seed = 0;
        platform::SecureRandom(&seed, sizeof seed);
        return std::minstd_rand(seed);
    }();
    return static_cast<unsigned char>(std::uniform_int_distribution<int>(0, 255)(generator));
}

}  // namespace

unsigned short CSCipher::Swap16(unsigned short value)
{
    return static_cast<unsigned short>((value >> 8) | (value << 8));
}

unsigned short CSCipher::StepRegister(unsigned short r) const
{
    unsigned int feedback = 0;
    for (const unsigned char tap : constants_.taps) feedback ^= (r >> tap) & 1u;
    return static_cast<unsigned short>((r >> 1) | (feedback << 15));
}

unsigned short CSCipher::InitRegister(unsigned char seed) const
{
    // Both directions flip alike, so the clear byte can stay 0x33 while the register starts from
    // 0x3232 plus the addend, cut to 16 bits.
    if ((seed >> 4) == (seed & 0x0F)) seed ^= 1;
    auto r = static_cast<unsigned short>(((seed << 8) | seed) + constants_.addend);
    for (int i = 0; i < 256; ++i) r = StepRegister(r);
    return r;
}

void CSCipher::Scramble(unsigned char seed, unsigned char block[kBlockSize]) const
{
    unsigned short r = InitRegister(seed);
    for (int offset = kBlockSize - 1; offset >= 1; offset -= 2) {
        r = StepRegister(r);
        block[offset] ^= static_cast<unsigned char>(r);
    }
    for (int offset = 0; offset < kBlockSize; offset += 2) {
        r = StepRegister(r);
        block[offset] ^= static_cast<unsigned char>(r);
    }
}

void CSCipher::Encode(unsigned char block[kBlockSize]) const
{
    EncodeWithSeed(block, NextSeed());
}

void CSCipher::EncodeWithSeed(unsigned char block[kBlockSize], unsigned char seed) const
{
    const std::uint16_t sum = CheckSum(block);
    block[508] = static_cast<unsigned char>(sum >> 8);
    block[509] = static_cast<unsigned char>(sum);
    block[510] = constants_.marker;
    Scramble(seed, block);
    // This comes last because Scramble has just altered offset 511 as well.
    block[511] = seed;
}

int CSCipher::Decode(unsigned char block[kBlockSize]) const
{
    // The seed is passed by value, so the pass may change offset 511 while it runs. That byte then
    // no longer holds the clear seed, so a block can't simply be decoded twice.
    Scramble(block[511], block);
    const unsigned int stored = (block[508] << 8) | block[509];
    return stored == CheckSum(block) && block[510] == constants_.marker ? 1 : 0;
}
