/*
 * Loads an encrypted table and its key as a pair, then decrypts single records on request. The
 * form chosen at loading fixes the file sizes, the record layout and the key length, and Decrypt
 * works from that same form, so the caller's buffers must have its part size. The free functions
 * check their arguments, pick or accept an index and return a status code; those without a table
 * argument load one afresh for each call.
 */
#include "sdk/crypto/HandshakeKeyTable.h"

#include <cstdlib>
#include <cstring>

#include "platform/PathSettings.h"
#include "sdk/crypto/CAES.h"

namespace {

constexpr const char* kSection = "sdk";

std::size_t TableSize(const HandshakeKeyTable::Form& form)
{
    // The 2048-bit form gives 100 * 2 * 256 = 51200 bytes, the 512-bit form 100 * 3 * 64 = 19200.
    return HandshakeKeyTable::kRecordCount * form.parts * form.partSize;
}

}  // namespace

HandshakeKeyTable::HandshakeKeyTable(const Form& form, platform::SecureBytes records, platform::SecureBytes key)
    : form_(form), records_(std::move(records)), key_(std::move(key))
{
}

// Both files must have exactly the size the form asks for, since Decrypt computes its offsets from
// the form without looking at the size of records_.
std::optional<HandshakeKeyTable> HandshakeKeyTable::Load(const platform::Settings& settings, std::string* error,
                                                         const Form& form)
{
    auto records = platform::ReadSettingFile(settings, kSection, form.tableSetting, TableSize(form),
                                             platform::Length::kExactly, error);
    if (!records) return std::nullopt;
    auto key = platform::ReadSettingFile(settings, kSection, form.keySetting, form.keySize, platform::Length::kExactly,
                                         error);
    if (!key) return std::nullopt;
    return HandshakeKeyTable(form, std::move(*records), std::move(*key));
}

std::optional<HandshakeKeyTable> HandshakeKeyTable::Load(const std::filesystem::path& table,
                                                         const std::filesystem::path& key, std::string* error,
                                                         const Form& form)
{
    // The reason is gathered in a local string so that error may be null, and the file name is put
    // in front of it.
    const auto read = [error](const std::filesystem::path& file, std::size_t size) {
        std::string why;
        auto bytes = platform::ReadTrustedFile(file, platform::FileKind::kSecret, size, platform::Length::kExactly, &why);
        if (!bytes && error) *error = file.string() + " " + why;
        return bytes;
    };
    auto records = read(table, TableSize(form));
    if (!records) return std::nullopt;
    auto keyBytes = read(key, form.keySize);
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
    // Record 3 of the 2048-bit form starts at 3 * 2 * 256 = 1536.
    const unsigned char* record = records_.data() + index * form_.parts * partSize;
    // Follows the order in the record, where the private exponent comes before the public one,
    // unlike the parameters. With two parts the loop never reaches the third pointer.
    unsigned char* const plain[] = {modulus, privateExponent, publicExponent};
    for (unsigned int part = 0; part < form_.parts; ++part) {
        unsigned char iv[CAES::kBlockSize];
        // The IV is set anew for each part because the parts are encrypted separately; carrying on
        // the chain would spoil the first block of the next part. CryptCbc works on a copy, so
        // key_ stays intact.
        std::memcpy(iv, key_.data(), sizeof iv);
        aes.CryptCbc(CAES::kDecrypt, static_cast<int>(partSize), iv, record + part * partSize, plain[part]);
        platform::SecureWipe(iv, sizeof iv);
    }
    // A two-part record stores no public exponent, so 0x010001 is written as 01 00 01 followed by
    // zeros.
    if (form_.parts == 2) {
        std::memset(publicExponent, 0, partSize);
        publicExponent[0] = 0x01;  // 65537, least significant byte first
        publicExponent[2] = 0x01;
    }
    return true;
}

// The table must be of the 2048-bit form: the buffers hold 256 bytes and *bits comes from kBits,
// not from the table. The remainder is 0 to 99, so Decrypt does not refuse the index.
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
    // Checked before loading, so a bad call reads no files.
    if (!modulus || !publicExponent || !privateExponent || !bits) return 1;
    const auto settings = platform::Settings::FromEnvironment(nullptr);
    const auto table = settings ? HandshakeKeyTable::Load(*settings, nullptr) : std::nullopt;
    if (!table) return 2;
    return LoadRandomHandshakeKey(*table, modulus, publicExponent, privateExponent, bits);
}

// The index is checked here together with the pointers, so an index past the table returns 1
// before the settings are read, and Decrypt below gets one it accepts.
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
