/*
 * Seals a message with RSA-OAEP for a raw little-endian public key. The modulus and exponent
 * become BIGNUMs, pass through a parameter builder into an EVP_PKEY, and that key drives one
 * encryption whose settings must all succeed. The key, contexts and parameters are freed before
 * the outcome is looked at, so refusal and success share one cleanup.
 */
#include "tests/sdk/services/OaepSeal.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>

namespace servicestest {

std::optional<std::vector<std::uint8_t>> OaepSeal(const std::vector<std::uint8_t>& publicKey,
                                                  const std::vector<std::uint8_t>& label,
                                                  const std::vector<std::uint8_t>& message)
{
    // 256 bytes of modulus and 3 of exponent make 259; bytes past that are ignored.
    if (publicKey.size() < 259) return std::nullopt;
    using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
    const Bn n(BN_lebin2bn(publicKey.data(), 256, nullptr), &BN_free);
    const Bn e(BN_lebin2bn(publicKey.data() + 256, 3, nullptr), &BN_free);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e.get());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* fromData = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(fromData);
    std::vector<std::uint8_t> big(256);
    // Goes in as the room in big and comes back as the size written, so a modulus shorter than 256
    // bytes fails the length test at the end.
    std::size_t length = big.size();
    bool sealed = false;
    if (EVP_PKEY_fromdata(fromData, &key, EVP_PKEY_PUBLIC_KEY, params) == 1) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
        // The set0 call takes the buffer over and the context frees it, so it has to be a heap
        // copy from OpenSSL's allocator, not the vector's memory.
        auto* copy = static_cast<unsigned char*>(OPENSSL_memdup(label.data(), label.size()));
        sealed = EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
                 EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1 &&
                 EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1 &&
                 EVP_PKEY_CTX_set0_rsa_oaep_label(ctx, copy, static_cast<int>(label.size())) == 1 &&
                 EVP_PKEY_encrypt(ctx, big.data(), &length, message.data(), message.size()) == 1;
        EVP_PKEY_CTX_free(ctx);
    }
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(fromData);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    if (!sealed || length != big.size()) return std::nullopt;
    return std::vector<std::uint8_t>(big.rbegin(), big.rend());  // little-endian on the wire
}

}  // namespace servicestest
