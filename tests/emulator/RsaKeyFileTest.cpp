// A drive's key file holds its private key: reading it, the model keeps none of its text in
// memory that goes back to the heap unwiped, when it decodes the pair and when it knows it.
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "emulator/flash/services/ServiceCrypto.h"
#include "tests/support/SecretResidue.h"
#include "tests/support/TempFolder.h"

namespace emutest {
namespace {

// A fresh RSA pair as PKCS #8 PEM text.
std::string PemPair(unsigned bits)
{
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(bits), EVP_PKEY_free);
    const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    if (!key || !out || PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return "";
    }
    char* text = nullptr;
    const long length = BIO_get_mem_data(out.get(), &text);
    return std::string(text, static_cast<std::size_t>(length));
}

TEST(RsaKeyFile, NoFreedBlockHoldsItsText)
{
    const testsupport::TempFolder folder;
    const auto file = folder.Path() / "drive.pem";
    const std::string pem = PemPair(2048);
    ASSERT_FALSE(pem.empty());
    std::ofstream(file, std::ios::binary) << pem;
    // Two lines of the body and the end between them: a piece of the whole text, not of a
    // line the decoder holds on its own.
    const std::size_t end = pem.find('\n', pem.size() / 2);
    ASSERT_NE(end, std::string::npos);
    const std::string piece = pem.substr(end - 16, 33);
    const std::span secret(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());

    for (const char* read : {"decoded", "known already"}) {
        SCOPED_TRACE(read);
        std::uint8_t top = 0;
        std::optional<emulator::flash::RsaKey> key;
        std::string error;
        const auto freed = testsupport::FreedBlocksHolding(secret, [&] {
            key = testsupport::BelowPad([&] { return emulator::flash::LoadRsaKey(file, &error); });
        });
        ASSERT_TRUE(key) << error;
        EXPECT_EQ(key->n.size(), 256u);
        EXPECT_EQ(freed.value_or(0), 0) << "heap blocks";
        EXPECT_FALSE(testsupport::StackBelowHolding(&top, 128 * 1024, secret));
    }
}

}  // namespace
}  // namespace emutest
