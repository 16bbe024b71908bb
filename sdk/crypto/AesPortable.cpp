/*
 * Encrypts and decrypts 16-byte AES blocks with table lookups instead of processor instructions.
 * Ecb and Cbc each expand the raw key once through ExpandKey into a RoundKeys on the stack, then
 * run CryptBlock on block after block. The schedule and the CryptBlock instantiation must be for
 * the same direction, so both are chosen from the same decrypt flag. Nothing is kept between calls
 * except the chaining value that Cbc leaves in the caller's iv. The key length is not checked here
 * and must be 16, 24 or 32 bytes.
 */
#include "sdk/crypto/AesPortable.h"

#include <cstdint>
#include <cstring>

#include "platform/SecureBytes.h"
#include "sdk/crypto/AesTables.h"

namespace aes_portable {
namespace {

using aes_tables::kTables;

// A 32-byte key needs the most rounds: 8 key words + 6 = 14, so the array holds 4 * 15 = 60 words.
constexpr int kMaxRounds = 14;

// Round keys of one call, wiped when the call returns.
struct RoundKeys {
    int rounds = 0;
    std::uint32_t words[4 * (kMaxRounds + 1)] = {};
    ~RoundKeys() { platform::SecureWipe(words, sizeof words); }
};

std::uint32_t LoadLE(const unsigned char* p)
{
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

void StoreLE(std::uint32_t w, unsigned char* p)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(w >> (8 * i));
}

std::uint8_t Byte(std::uint32_t w, int n)
{
    return static_cast<std::uint8_t>(w >> (8 * n));
}

std::uint32_t SubWord(std::uint32_t w)
{
    return aes_tables::Column(kTables.sbox[Byte(w, 0)], kTables.sbox[Byte(w, 1)], kTables.sbox[Byte(w, 2)],
                              kTables.sbox[Byte(w, 3)]);
}

// Each new word is the word nk places back XORed with the previous one, which is transformed at
// the start of every nk words. A 16-byte key gives nk = 4, 10 rounds and 44 words; a 32-byte key
// gives 60 words and fills the array exactly, so a longer key would overrun it.
void ExpandEncryptKey(const unsigned char* key, int length, RoundKeys& rk)
{
    const int nk = length / 4;
    rk.rounds = nk + 6;
    const int total = 4 * (rk.rounds + 1);
    for (int i = 0; i < nk; ++i) rk.words[i] = LoadLE(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        std::uint32_t temp = rk.words[i - 1];
        if (i % nk == 0) {
            // Words hold row 0 in the low byte, so RotWord is a rotation right by 8 and the
            // constant lands in row 0. With a 16-byte key the last i here is 40, index 9, the last
            // of the ten constants.
            temp = SubWord((temp >> 8) | (temp << 24)) ^ kTables.roundConstants[i / nk - 1];  // RotWord first
        } else if (nk == 8 && i % nk == 4) {
            temp = SubWord(temp);
        }
        rk.words[i] = rk.words[i - nk] ^ temp;
    }
}

std::uint32_t InvMixColumn(std::uint32_t w)
{
    // The inverse tables apply InvSubBytes first; undo it with the S-box.
    const auto& inv = kTables.inverse;
    return inv[0][kTables.sbox[Byte(w, 0)]] ^ inv[1][kTables.sbox[Byte(w, 1)]] ^ inv[2][kTables.sbox[Byte(w, 2)]] ^
           inv[3][kTables.sbox[Byte(w, 3)]];
}

// The equivalent inverse cipher's schedule: round keys reversed, the inner ones through InvMixColumns.
void ExpandDecryptKey(const unsigned char* key, int length, RoundKeys& rk)
{
    // The temporary encryption schedule is wiped by its own destructor on return.
    RoundKeys enc;
    ExpandEncryptKey(key, length, enc);
    rk.rounds = enc.rounds;
    for (int r = 0; r <= rk.rounds; ++r) {
        for (int j = 0; j < 4; ++j) {
            const std::uint32_t w = enc.words[4 * (rk.rounds - r) + j];
            // CryptBlock adds an inner round key after the table has applied InvMixColumns, so the
            // key needs the same transformation. The first and last keys are added where no
            // InvMixColumns takes place and stay as they are.
            rk.words[4 * r + j] = (r == 0 || r == rk.rounds) ? w : InvMixColumn(w);
        }
    }
}

// One block with the round keys of either direction. Column c of a round takes row r
// from column c + r when encrypting and c - r when decrypting (ShiftRows, InvShiftRows).
template <bool kDecrypt>
void CryptBlock(const RoundKeys& rk, const unsigned char* in, unsigned char* out)
{
    constexpr const auto& table = kDecrypt ? kTables.inverse : kTables.forward;
    constexpr const auto& sbox = kDecrypt ? kTables.inverseSbox : kTables.sbox;
    // A step of 3 is -1 modulo 4. For column 0, row 1 comes from column 1 when encrypting and from
    // column 3 when decrypting.
    constexpr int kStep = kDecrypt ? 3 : 1;
    const std::uint32_t* k = rk.words;
    std::uint32_t s[4], t[4];
    for (int c = 0; c < 4; ++c) s[c] = LoadLE(in + 4 * c) ^ k[c];
    for (int round = 1; round < rk.rounds; ++round) {
        k += 4;
        for (int c = 0; c < 4; ++c) {
            t[c] = k[c] ^ table[0][Byte(s[c], 0)] ^ table[1][Byte(s[(c + kStep) % 4], 1)] ^
                   table[2][Byte(s[(c + 2 * kStep) % 4], 2)] ^ table[3][Byte(s[(c + 3 * kStep) % 4], 3)];
        }
        // The new columns are built in t because each of them reads all four old columns of s.
        std::memcpy(s, t, sizeof s);
    }
    k += 4;
    // The last round has no MixColumns step, so it uses the plain S-box instead of the round
    // tables.
    for (int c = 0; c < 4; ++c) {
        t[c] = k[c] ^ aes_tables::Column(sbox[Byte(s[c], 0)], sbox[Byte(s[(c + kStep) % 4], 1)],
                                         sbox[Byte(s[(c + 2 * kStep) % 4], 2)], sbox[Byte(s[(c + 3 * kStep) % 4], 3)]);
    }
    // Output is written only after the whole input block has been read, which is what lets Ecb
    // work in place.
    for (int c = 0; c < 4; ++c) StoreLE(t[c], out + 4 * c);
    platform::SecureWipe(s, sizeof s);
    platform::SecureWipe(t, sizeof t);
}


void ExpandKey(bool decrypt, const unsigned char* key, int keyLength, RoundKeys& rk)
{
    if (decrypt) {
        ExpandDecryptKey(key, keyLength, rk);
    } else {
        ExpandEncryptKey(key, keyLength, rk);
    }
}

}  // namespace

void Ecb(bool decrypt, const unsigned char* key, int keyLength, const unsigned char* in, unsigned char* out,
         std::size_t blocks)
{
    constexpr std::size_t kBlock = 16;
    RoundKeys rk;
    ExpandKey(decrypt, key, keyLength, rk);
    for (std::size_t b = 0; b < blocks; ++b, in += kBlock, out += kBlock) {
        if (decrypt) {
            CryptBlock<true>(rk, in, out);
        } else {
            CryptBlock<false>(rk, in, out);
        }
    }
}

void Cbc(bool decrypt, const unsigned char* key, int keyLength, unsigned char* iv, const unsigned char* in,
         unsigned char* out, std::size_t blocks)
{
    constexpr std::size_t kBlock = 16;
    RoundKeys rk;
    ExpandKey(decrypt, key, keyLength, rk);
    unsigned char block[kBlock];
    for (std::size_t b = 0; b < blocks; ++b, in += kBlock, out += kBlock) {
        if (decrypt) {
            std::memcpy(block, in, kBlock);  // the input may be the output
            CryptBlock<true>(rk, block, out);
            // iv still holds the previous cipher block here; it may be replaced only after this
            // XOR.
            for (std::size_t i = 0; i < kBlock; ++i) out[i] ^= iv[i];
            std::memcpy(iv, block, kBlock);
        } else {
            for (std::size_t i = 0; i < kBlock; ++i) block[i] = in[i] ^ iv[i];
            CryptBlock<false>(rk, block, out);
            std::memcpy(iv, out, kBlock);
        }
    }
    platform::SecureWipe(block, sizeof block);
}

}  // namespace aes_portable
