// crypto_bench: CAES (AES-256: CBC both ways, one ECB block) and CSHA2 (SHA-256) beside
// OpenSSL's EVP in the same run, over 64 KiB and 512-byte calls (a sector). Our side makes
// one object per call, as the SDK does; EVP is keyed once and its context reused, its best
// per call. A one-block call encrypts its own last output, so its figure is the time a
// caller waits for a block, not how many independent calls the processor overlaps. Each
// benchmark runs several times, interleaved at random; its best run counts.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/Figure.h"
#include "bench/support/GoogleBenchmark.h"
#include "sdk/crypto/CAES.h"
#include "sdk/crypto/CSHA2.h"

namespace {

constexpr int kLarge = 64 * 1024;
constexpr int kSector = 512;
constexpr int kBlock = CAES::kBlockSize;
constexpr int kRepetitions = 5;
constexpr double kMinSeconds = 0.1;

std::vector<unsigned char> Pattern(std::size_t n)
{
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 31 + 7);
    return v;
}

template <bool kCbc, int kBytes, bool kDecrypt>
void Aes(benchmark::State& state)
{
    const auto key = Pattern(32);
    const auto in = Pattern(kBytes);
    std::vector<unsigned char> out(kBytes), iv(16);
    const int mode = kDecrypt ? CAES::kDecrypt : CAES::kEncrypt;
    for (auto _ : state) {
        CAES aes;
        aes.SetKey(key.data(), 32);
        if constexpr (kCbc) {
            aes.CryptCbc(mode, kBytes, iv.data(), in.data(), out.data());
        } else {
            aes.CryptEcb(mode, out.data(), out.data());
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

template <bool kCbc, int kBytes, bool kDecrypt>
void EvpAes(benchmark::State& state)
{
    const auto key = Pattern(32);
    const auto in = Pattern(kBytes);
    std::vector<unsigned char> out(kBytes), iv(16);
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    EVP_CipherInit_ex(ctx.get(), kCbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb(), nullptr, key.data(), iv.data(),
                      kDecrypt ? 0 : 1);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int n = 0;
    for (auto _ : state) {
        EVP_CipherUpdate(ctx.get(), out.data(), &n, kCbc ? in.data() : out.data(), kBytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

template <int kBytes>
void Sha256(benchmark::State& state)
{
    const auto in = Pattern(kBytes);
    unsigned char digest[32];
    for (auto _ : state) {
        CSHA2().Hash(in.data(), kBytes, digest, 0);
        benchmark::DoNotOptimize(digest);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

template <int kBytes>
void EvpSha256(benchmark::State& state)
{
    const auto in = Pattern(kBytes);
    unsigned char digest[32];
    unsigned int n = 0;
    const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, "SHA256", nullptr), &EVP_MD_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    for (auto _ : state) {
        EVP_DigestInit_ex2(ctx.get(), md.get(), nullptr);
        EVP_DigestUpdate(ctx.get(), in.data(), kBytes);
        EVP_DigestFinal_ex(ctx.get(), digest, &n);
        benchmark::DoNotOptimize(digest);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

struct Row {
    std::string what;
    void (*ours)(benchmark::State&);
    void (*evp)(benchmark::State&);
    int bytesPerCall;
};

const Row kRows[] = {
    {"CAES CBC AES-256 encrypt, 64 KiB per call", Aes<true, kLarge, false>, EvpAes<true, kLarge, false>, kLarge},
    {"CAES CBC AES-256 decrypt, 64 KiB per call", Aes<true, kLarge, true>, EvpAes<true, kLarge, true>, kLarge},
    {"CAES CBC AES-256 encrypt, 512 B per call", Aes<true, kSector, false>, EvpAes<true, kSector, false>, kSector},
    {"CAES CBC AES-256 decrypt, 512 B per call", Aes<true, kSector, true>, EvpAes<true, kSector, true>, kSector},
    {"CAES ECB AES-256 encrypt, one block per call", Aes<false, kBlock, false>, EvpAes<false, kBlock, false>, kBlock},
    {"CAES ECB AES-256 decrypt, one block per call", Aes<false, kBlock, true>, EvpAes<false, kBlock, true>, kBlock},
    {"CSHA2 SHA-256, 64 KiB per call", Sha256<kLarge>, EvpSha256<kLarge>, kLarge},
    {"CSHA2 SHA-256, 512 B per call", Sha256<kSector>, EvpSha256<kSector>, kSector},
};

// The console report (to standard error), keeping each benchmark's best rate.
class BestRateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (run.run_type != Run::RT_Iteration || rate == run.counters.end()) continue;
            double& best = best_[run.run_name.function_name];
            best = std::max(best, rate->second.value);
        }
    }

    double Best(const std::string& name) const
    {
        const auto found = best_.find(name);
        return found == best_.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> best_;
};

std::string Detail(const Row& row, double ours, double evp)
{
    if (row.bytesPerCall > kBlock) return bench::Rate(ours) + " against " + bench::Rate(evp);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ns against %.1f ns per call", 1e9 * kBlock / ours, 1e9 * kBlock / evp);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!bench::StartInterleaved(argc, argv)) return 1;
    for (const Row& row : kRows) {
        for (const auto& [side, function] : {std::pair{"ours", row.ours}, std::pair{"EVP", row.evp}}) {
            benchmark::RegisterBenchmark((row.what + " / " + side).c_str(), function)
                ->Repetitions(kRepetitions)
                ->MinTime(kMinSeconds);
        }
    }
    BestRateReporter reporter;
    bench::RunOnStandardError(reporter);
    for (const Row& row : kRows) {
        const double ours = reporter.Best(row.what + " / ours"), evp = reporter.Best(row.what + " / EVP");
        if (ours > 0 && evp > 0) bench::PrintFigure(row.what, ours / evp, "OpenSSL EVP", Detail(row, ours, evp));
    }
    return 0;
}
