// crypto_bench: CAES CBC (AES-256) and CSHA2 (SHA-256) over 64 KiB per call, each beside
// OpenSSL's EVP in the same run; prints our throughput as a ratio of OpenSSL's.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/crypto/CAES.h"
#include "sdk/crypto/CSHA2.h"

namespace {

constexpr int kChunk = 64 * 1024;

std::vector<unsigned char> Pattern(std::size_t n)
{
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 31 + 7);
    return v;
}

void AesCbc(benchmark::State& state)
{
    const auto key = Pattern(32);
    const auto in = Pattern(kChunk);
    std::vector<unsigned char> out(kChunk), iv(16);
    CAES aes;
    aes.SetKey(key.data(), 32);
    for (auto _ : state) {
        aes.CryptCbc(CAES::kEncrypt, kChunk, iv.data(), in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kChunk);
}

void OpenSslAesCbc(benchmark::State& state)
{
    const auto key = Pattern(32);
    const auto in = Pattern(kChunk);
    std::vector<unsigned char> out(kChunk), iv(16);
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int n = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx.get(), out.data(), &n, in.data(), kChunk);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kChunk);
}

void Sha256(benchmark::State& state)
{
    const auto in = Pattern(kChunk);
    unsigned char digest[32];
    const CSHA2 sha;
    for (auto _ : state) {
        sha.Hash(in.data(), kChunk, digest, 0);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * kChunk);
}

void OpenSslSha256(benchmark::State& state)
{
    const auto in = Pattern(kChunk);
    unsigned char digest[32];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_Digest(in.data(), kChunk, digest, &n, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * kChunk);
}

BENCHMARK(AesCbc);
BENCHMARK(OpenSslAesCbc);
BENCHMARK(Sha256);
BENCHMARK(OpenSslSha256);

// The console report, keeping each benchmark's bytes per second for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) rates_[run.benchmark_name()] = rate->second.value;
        }
    }

    void PrintRatio(const char* what, const std::string& ours, const std::string& theirs) const
    {
        const auto a = rates_.find(ours), b = rates_.find(theirs);
        if (a == rates_.end() || b == rates_.end() || b->second <= 0) return;
        std::printf("%s: %.3f of OpenSSL EVP (%.1f MB/s against %.1f MB/s)\n", what, a->second / b->second,
                    a->second / 1e6, b->second / 1e6);
    }

private:
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.PrintRatio("CAES CBC AES-256, 64 KiB per call", "AesCbc", "OpenSslAesCbc");
    reporter.PrintRatio("CSHA2 SHA-256, 64 KiB per call", "Sha256", "OpenSslSha256");
    return 0;
}
