#include "sdk/crypto/HandshakeKeyTable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "sdk/crypto/CAES.h"

namespace {

constexpr const char* kSection = "sdk";

// The file's bytes when it holds exactly size bytes, read without stdio buffering so
// that no copy of a secret stays behind in a buffer.
template <class Bytes>
std::optional<Bytes> ReadExactly(const std::filesystem::path& path, std::size_t size, std::string* error)
{
    const auto fail = [&](const std::string& why) -> std::optional<Bytes> {
        if (error) *error = path.string() + ": " + why;
        return std::nullopt;
    };
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return fail(std::strerror(errno));
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    Bytes bytes(size + 1);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get())) return fail("read error");
    if (got != size) return fail("expected " + std::to_string(size) + " bytes");
    bytes.resize(size);
    return bytes;
}

}  // namespace

HandshakeKeyTable::HandshakeKeyTable(const Form& form, std::vector<unsigned char> records, platform::SecureBytes key)
    : form_(form), records_(std::move(records)), key_(std::move(key))
{
}

std::optional<HandshakeKeyTable> HandshakeKeyTable::Load(const platform::Settings& settings, std::string* error,
                                                         const Form& form)
{
    const auto table = settings.Get(kSection, form.tableSetting);
    const auto key = settings.Get(kSection, form.keySetting);
    if (!table || !key) {
        if (error) {
            *error = std::string("[sdk] ") + form.tableSetting + " and " + form.keySetting +
                     " must name the key-record table and its key";
        }
        return std::nullopt;
    }
    return Load(*table, *key, error, form);
}

std::optional<HandshakeKeyTable> HandshakeKeyTable::Load(const std::filesystem::path& table,
                                                         const std::filesystem::path& key, std::string* error,
                                                         const Form& form)
{
    auto records = ReadExactly<std::vector<unsigned char>>(table, kRecordCount * form.parts * form.partSize, error);
    if (!records) return std::nullopt;
    auto keyBytes = ReadExactly<platform::SecureBytes>(key, form.keySize, error);
    if (!keyBytes) return std::nullopt;
    return HandshakeKeyTable(form, std::move(*records), std::move(*keyBytes));
}

bool HandshakeKeyTable::Decrypt(unsigned int index, unsigned char* modulus, unsigned char* publicExponent,
                                unsigned char* privateExponent) const
{
    if (index >= kRecordCount) return false;
    CAES aes;
    aes.SetKey(key_.data(), static_cast<int>(form_.keySize));
    const std::size_t partSize = form_.partSize;
    const unsigned char* record = records_.data() + index * form_.parts * partSize;
    unsigned char* const plain[] = {modulus, privateExponent, publicExponent};
    for (unsigned int part = 0; part < form_.parts; ++part) {
        unsigned char iv[CAES::kBlockSize];
        std::memcpy(iv, key_.data(), sizeof iv);
        aes.CryptCbc(CAES::kDecrypt, static_cast<int>(partSize), iv, record + part * partSize, plain[part]);
        platform::SecureWipe(iv, sizeof iv);
    }
    if (form_.parts == 2) {
        std::memset(publicExponent, 0, partSize);
        publicExponent[0] = 0x01;  // 65537, least significant byte first
        publicExponent[2] = 0x01;
    }
    return true;
}

unsigned int LoadRandomHandshakeKey(const HandshakeKeyTable& table, unsigned char modulus[256],
                                    unsigned char publicExponent[256], unsigned char privateExponent[256],
                                    unsigned int* bits)
{
    if (!modulus || !publicExponent || !privateExponent || !bits) return 1;
    table.Decrypt(static_cast<unsigned int>(std::rand()) % HandshakeKeyTable::kRecordCount, modulus, publicExponent,
                  privateExponent);
    *bits = HandshakeKeyTable::kBits;
    return 0;
}

unsigned int LoadRandomHandshakeKey(unsigned char modulus[256], unsigned char publicExponent[256],
                                    unsigned char privateExponent[256], unsigned int* bits)
{
    if (!modulus || !publicExponent || !privateExponent || !bits) return 1;
    const auto settings = platform::Settings::FromEnvironment(nullptr);
    const auto table = settings ? HandshakeKeyTable::Load(*settings, nullptr) : std::nullopt;
    if (!table) return 2;
    return LoadRandomHandshakeKey(*table, modulus, publicExponent, privateExponent, bits);
}

unsigned int LoadRandomHandshakeKey512(unsigned int index, unsigned char modulus[64], unsigned char publicExponent[64],
                                       unsigned char privateExponent[64], unsigned int* bits)
{
    if (!modulus || !publicExponent || !privateExponent || !bits || index >= HandshakeKeyTable::kRecordCount) return 1;
    const auto settings = platform::Settings::FromEnvironment(nullptr);
    const auto table =
        settings ? HandshakeKeyTable::Load(*settings, nullptr, HandshakeKeyTable::kRsa512) : std::nullopt;
    if (!table) return 2;
    table->Decrypt(index, modulus, publicExponent, privateExponent);
    *bits = HandshakeKeyTable::kRsa512.bits;
    return 0;
}
