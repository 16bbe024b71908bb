#include "emulator/flash/services/ServiceCrypto.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "emulator/flash/Crypto.h"
#include "platform/SecureBytes.h"

namespace emulator::flash {
namespace {

using BigNum = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

BigNum Number(ByteView le)
{
    BigNum n(BN_lebin2bn(le.data(), static_cast<int>(le.size()), nullptr), BN_clear_free);
    if (!n) throw std::runtime_error("out of memory");
    return n;
}

// The number in `width` little-endian bytes; nothing when it needs more.
std::optional<Bytes> LittleEndianOf(const BIGNUM* n, std::size_t width)
{
    if (static_cast<std::size_t>(BN_num_bytes(n)) > width) return std::nullopt;
    Bytes out(width);
    BN_bn2lebinpad(n, out.data(), static_cast<int>(width));
    return out;
}

Pkey PublicKey(ByteView n, ByteView e)
{
    Pkey key(nullptr, EVP_PKEY_free);
    const BigNum bn = Number(n), be = Number(e);
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    if (!build || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, be.get()) != 1) {
        return key;
    }
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()),
                                                                   OSSL_PARAM_free);
    PkeyContext ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (params && ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
        EVP_PKEY_fromdata(ctx.get(), &made, EVP_PKEY_PUBLIC_KEY, params.get()) == 1) {
        key.reset(made);
    }
    return key;
}

std::optional<Bytes> Part(const EVP_PKEY* key, const char* name, std::size_t width)
{
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return std::nullopt;
    const BigNum n(raw, BN_clear_free);
    return LittleEndianOf(n.get(), width);
}

}  // namespace

std::optional<RsaKey> LoadRsaKey(const std::filesystem::path& file, std::string* error)
{
    const auto fail = [&](const char* why) -> std::optional<RsaKey> {
        if (error) *error = file.string() + ": " + why;
        return std::nullopt;
    };
    std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    if (!in) return fail("cannot be opened");
    // The text holds the private key: read unbuffered straight into blocks wiped when freed.
    if (std::setvbuf(in.get(), nullptr, _IONBF, 0) != 0) return fail("cannot be read");
    platform::SecureBytes text;
    std::size_t got = 0;
    do {
        const std::size_t at = text.size();
        text.resize(at + 4096);
        got = std::fread(text.data() + at, 1, 4096, in.get());
        text.resize(at + got);
    } while (got > 0);
    if (std::ferror(in.get())) return fail("cannot be read");
    // A model is made again at each reset of its drive, and OpenSSL's PEM decoders take
    // long: a file's pair is decoded once for each text it has held, known by its digest.
    static std::mutex mutex;
    static std::map<Digest, RsaKey> decoded;
    const Digest textDigest = Sha256(text);
    std::lock_guard lock(mutex);
    if (const auto it = decoded.find(textDigest); it != decoded.end()) return it->second;
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
                                                        BIO_free);
    if (!bio) throw std::runtime_error("out of memory");
    const Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return fail("not an RSA key pair");
    const auto width = static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
    auto n = Part(key.get(), OSSL_PKEY_PARAM_RSA_N, width);
    auto e = Part(key.get(), OSSL_PKEY_PARAM_RSA_E, width);
    auto d = Part(key.get(), OSSL_PKEY_PARAM_RSA_D, width);
    if (!n || !e || !d) return fail("has no modulus and exponents");
    return decoded.emplace(textDigest, RsaKey{std::move(*n), std::move(*e), std::move(*d)}).first->second;
}

std::optional<Bytes> ModPow(ByteView base, ByteView exponent, ByteView modulus)
{
    const BigNum b = Number(base), x = Number(exponent), m = Number(modulus), r = Number({});
    if (BN_is_zero(m.get())) return std::nullopt;
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    if (!ctx || BN_mod_exp(r.get(), b.get(), x.get(), m.get(), ctx.get()) != 1) return std::nullopt;
    return LittleEndianOf(r.get(), modulus.size());
}

std::optional<Bytes> RandomBelow(ByteView modulus)
{
    const int bits = BN_num_bits(Number(modulus).get());
    if (bits == 0) return std::nullopt;
    // Drawn from the emulator's random source, cut to the modulus's bits, until below it.
    Bytes drawn(static_cast<std::size_t>((bits + 7) / 8));
    const auto top = static_cast<std::uint8_t>(0xFF >> ((8 - bits % 8) % 8));
    do {
        RandomBytes(drawn);
        drawn.back() &= top;
    } while (!LessThan(drawn, modulus));
    drawn.resize(modulus.size(), 0);
    return drawn;
}

bool LessThan(ByteView a, ByteView b)
{
    return BN_cmp(Number(a).get(), Number(b).get()) < 0;
}

std::size_t SignificantBytes(ByteView number)
{
    std::size_t n = number.size();
    while (n > 0 && number[n - 1] == 0) --n;
    return n;
}

std::optional<Bytes> OaepEncrypt(ByteView n, ByteView e, ByteView message, ByteView label)
{
    const Pkey key = PublicKey(n, e);
    if (!key) return std::nullopt;
    PkeyContext ctx(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    // The context takes the label over and frees it.
    auto* owned = static_cast<unsigned char*>(OPENSSL_memdup(label.data(), label.size()));
    if (!ctx || !owned || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set0_rsa_oaep_label(ctx.get(), owned, static_cast<int>(label.size())) != 1) {
        OPENSSL_free(owned);
        return std::nullopt;
    }
    Bytes out(n.size());
    std::size_t length = out.size();
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &length, message.data(), message.size()) != 1) return std::nullopt;
    out.resize(length);
    std::reverse(out.begin(), out.end());
    out.resize(n.size(), 0);
    return out;
}

bool VerifySha256Signature(ByteView n, ByteView e, ByteView signature, const Digest& digest)
{
    // The encoded block of RFC 8017 9.2, most significant byte first.
    static const std::uint8_t kDigestInfo[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                               0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    const std::size_t k = SignificantBytes(n);
    if (k < sizeof kDigestInfo + digest.size() + 11 || !LessThan(signature, n)) return false;
    const auto m = ModPow(signature, e, n);
    if (!m) return false;
    Bytes expected(k, 0xFF);
    expected[0] = 0x00;
    expected[1] = 0x01;
    const std::size_t infoAt = k - digest.size() - sizeof kDigestInfo;
    expected[infoAt - 1] = 0x00;
    std::copy(std::begin(kDigestInfo), std::end(kDigestInfo), expected.begin() + static_cast<std::ptrdiff_t>(infoAt));
    std::copy(digest.begin(), digest.end(), expected.end() - static_cast<std::ptrdiff_t>(digest.size()));
    std::reverse(expected.begin(), expected.end());
    return std::equal(expected.begin(), expected.end(), m->begin()) &&
           std::all_of(m->begin() + static_cast<std::ptrdiff_t>(k), m->end(), [](std::uint8_t b) { return b == 0; });
}

Digest Sha256(ByteView data)
{
    Sha256Stream s;
    s.Update(data);
    return s.Final();
}

namespace {

bool Aes128(const EVP_CIPHER* cipher, bool encrypt, const Key16& key, const std::uint8_t* iv,
            std::span<std::uint8_t> data)
{
    if (data.size() % 16 != 0) return false;
    if (data.empty()) return true;
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0;
    return ctx && EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv, encrypt ? 1 : 0) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
           EVP_CipherUpdate(ctx.get(), data.data(), &n, data.data(), static_cast<int>(data.size())) == 1 &&
           n == static_cast<int>(data.size());
}

}  // namespace

bool Aes128Ecb(bool encrypt, const Key16& key, std::span<std::uint8_t> data)
{
    return Aes128(EVP_aes_128_ecb(), encrypt, key, nullptr, data);
}

bool Aes128Cbc(bool encrypt, const Key16& key, const Key16& iv, std::span<std::uint8_t> data)
{
    return Aes128(EVP_aes_128_cbc(), encrypt, key, iv.data(), data);
}

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free)
{
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 cannot start");
    }
}

void Sha256Stream::Update(ByteView data)
{
    if (EVP_DigestUpdate(context_.get(), data.data(), data.size()) != 1) throw std::runtime_error("SHA-256 failed");
}

Digest Sha256Stream::Final()
{
    Digest d{};
    unsigned length = 0;
    if (EVP_DigestFinal_ex(context_.get(), d.data(), &length) != 1 || length != d.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return d;
}

}  // namespace emulator::flash
