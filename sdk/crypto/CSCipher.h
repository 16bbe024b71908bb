// The sector scrambler: protects one 512-byte block written to or read from a protected
// controller sector with a check sum, a marker and a keystream from a 16-bit shift register
// seeded by a byte that travels in clear at offset 511. Not cryptographic protection.
// Layout: data 0-507, check sum (big-endian) 508-509, marker 510, seed 511.
#pragma once

#include "sdk/crypto/ScramblerConstants.h"

class CSCipher {
public:
    static constexpr int kBlockSize = 512;
    static constexpr int kDataSize = 508;

    explicit CSCipher(const ScramblerConstants& constants) : constants_(constants) {}
    virtual ~CSCipher() = default;

    // Check sum, marker and a seed from a private generator into bytes 508-511, then scramble.
    void Encode(unsigned char block[kBlockSize]) const;
    // The same with the caller's seed byte.
    void EncodeWithSeed(unsigned char block[kBlockSize], unsigned char seed) const;
    // Unscrambles in place; 1 when check sum and marker are right, else 0.
    int Decode(unsigned char block[kBlockSize]) const;

    // Shift right by one; the new bit 15 is the XOR of the three tap bits before the shift.
    unsigned short StepRegister(unsigned short r) const;
    // The register for a seed (a seed with equal nibbles has bit 0 flipped first).
    unsigned short InitRegister(unsigned char seed) const;
    // XORs the keystream over all 512 bytes: odd offsets downwards, then even offsets upwards.
    void Scramble(unsigned char seed, unsigned char block[kBlockSize]) const;

    // The value with its two bytes exchanged.
    static unsigned short Swap16(unsigned short value);

private:
    ScramblerConstants constants_;
};
