// crypto_bench: CAES (AES-256: CBC both ways, one ECB block) and CSHA2 (SHA-256) beside
// OpenSSL's EVP in the same run, over 64 KiB and 512-byte calls (a sector). Our side makes
// one object per call, as the SDK does; EVP is keyed once and its context reused. A one-block
// call encrypts its own last output, so its figure is the time a caller waits for a block,
// not how many independent calls the processor overlaps. The bench keeps to one processor
// and times each row's two sides turn about, each side's best turn counting
// (bench/support/TurnAbout.h). Each figure names the code our side ran on: TOLVANE_CRYPTO_CPU
// and OPENSSL_ia32cap switch instructions off for a run (scripts/bench).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/Figure.h"
#include "bench/support/OneProcessor.h"
#include "bench/support/TurnAbout.h"
#include "sdk/crypto/CAES.h"
#include "sdk/crypto/CSHA2.h"
#include "sdk/crypto/CpuFeatures.h"

namespace {

constexpr int kLarge = 64 * 1024;
constexpr int kSector = 512;
constexpr int kBlock = CAES::kBlockSize;
// Many short turns: each side's best is then one the machine left alone.
constexpr int kTurns = 100;
constexpr double kTurnSeconds = 0.002;

std::vector<unsigned char> Pattern(std::size_t n)
{
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 31 + 7);
    return v;
}

// What a call wrote counts as used, so that the call is never optimised away.
void Keep(unsigned char* out)
{
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
}

template <bool kCbc, int kBytes, bool kDecrypt>
bench::TurnAboutSeconds Aes()
{
    const auto key = Pattern(32);
    const auto in = Pattern(kBytes);
    std::vector<unsigned char> out(kBytes), iv(16);
    const int mode = kDecrypt ? CAES::kDecrypt : CAES::kEncrypt;
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    EVP_CipherInit_ex(ctx.get(), kCbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb(), nullptr, key.data(), iv.data(),
                      kDecrypt ? 0 : 1);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    const auto ours = [&](std::size_t calls) {
        for (std::size_t i = 0; i < calls; ++i) {
            CAES aes;
            aes.SetKey(key.data(), 32);
            if constexpr (kCbc) {
                aes.CryptCbc(mode, kBytes, iv.data(), in.data(), out.data());
            } else {
                aes.CryptEcb(mode, out.data(), out.data());
            }
            Keep(out.data());
        }
    };
    const auto evp = [&](std::size_t calls) {
        int n = 0;
        for (std::size_t i = 0; i < calls; ++i) {
            EVP_CipherUpdate(ctx.get(), out.data(), &n, kCbc ? in.data() : out.data(), kBytes);
            Keep(out.data());
        }
    };
    return bench::BestTurnAbout(ours, evp, kTurns, kTurnSeconds);
}

template <int kBytes>
bench::TurnAboutSeconds Sha256()
{
    const auto in = Pattern(kBytes);
    unsigned char digest[32];
    const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, "SHA256", nullptr), &EVP_MD_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    const auto ours = [&](std::size_t calls) {
        for (std::size_t i = 0; i < calls; ++i) {
            CSHA2().Hash(in.data(), kBytes, digest, 0);
            Keep(digest);
        }
    };
    const auto evp = [&](std::size_t calls) {
        unsigned int n = 0;
        for (std::size_t i = 0; i < calls; ++i) {
            EVP_DigestInit_ex2(ctx.get(), md.get(), nullptr);
            EVP_DigestUpdate(ctx.get(), in.data(), kBytes);
            EVP_DigestFinal_ex(ctx.get(), digest, &n);
            Keep(digest);
        }
    };
    return bench::BestTurnAbout(ours, evp, kTurns, kTurnSeconds);
}

const char* AesCode()
{
    return crypto_cpu::AesUsable() ? "the AES instructions" : "the portable code";
}

const char* ShaCode()
{
    if (crypto_cpu::ShaUsable()) return "the SHA instructions";
    return crypto_cpu::Avx2Usable() ? "the AVX2 code" : "the portable code";
}

struct Row {
    std::string what;
    bench::TurnAboutSeconds (*measure)();
    int bytesPerCall;
    const char* (*code)();
};

const Row kRows[] = {
    {"CAES CBC AES-256 encrypt, 64 KiB per call", Aes<true, kLarge, false>, kLarge, AesCode},
    {"CAES CBC AES-256 decrypt, 64 KiB per call", Aes<true, kLarge, true>, kLarge, AesCode},
    {"CAES CBC AES-256 encrypt, 512 B per call", Aes<true, kSector, false>, kSector, AesCode},
    {"CAES CBC AES-256 decrypt, 512 B per call", Aes<true, kSector, true>, kSector, AesCode},
    {"CAES ECB AES-256 encrypt, one block per call", Aes<false, kBlock, false>, kBlock, AesCode},
    {"CAES ECB AES-256 decrypt, one block per call", Aes<false, kBlock, true>, kBlock, AesCode},
    {"CSHA2 SHA-256, 64 KiB per call", Sha256<kLarge>, kLarge, ShaCode},
    {"CSHA2 SHA-256, 512 B per call", Sha256<kSector>, kSector, ShaCode},
};

std::string Detail(const Row& row, const bench::TurnAboutSeconds& best)
{
    const std::string code = std::string("; ours on ") + row.code();
    if (row.bytesPerCall > kBlock) {
        const double bytes = row.bytesPerCall;
        return bench::Rate(bytes / best.ours) + " against " + bench::Rate(bytes / best.peer) + code;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ns against %.1f ns per call", 1e9 * best.ours, 1e9 * best.peer);
    return text + code;
}

}  // namespace

int main()
{
    if (!bench::PinToOneProcessor()) std::fprintf(stderr, "crypto_bench: runs on any processor (pinning refused)\n");
    for (const Row& row : kRows) {
        const bench::TurnAboutSeconds best = row.measure();
        std::fprintf(stderr, "%s: %.1f ns ours, %.1f ns EVP per call\n", row.what.c_str(), 1e9 * best.ours,
                     1e9 * best.peer);
        bench::PrintFigure(row.what, best.peer / best.ours, "OpenSSL EVP", Detail(row, best));
    }
    return 0;
}
