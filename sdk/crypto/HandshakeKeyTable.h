// The handshake key-record tables: 100 RSA key pairs, stored encrypted, in one of two forms.
//   2048-bit (the U32 handshake): records of 512 bytes, two 256-byte parts (modulus, then
//     private exponent), each AES-256-CBC encrypted on its own under a 32-byte key with the
//     key's first 16 bytes as IV; the public exponent is 65537.
//     Settings: [sdk] handshake_table, handshake_table_key.
//   512-bit (the FF03 key exchange): records of 192 bytes, three 64-byte parts (modulus,
//     private exponent, public exponent), each AES-128-CBC encrypted on its own under a
//     16-byte key with the key itself as IV.
//     Settings: [sdk] ff03_handshake_table, ff03_handshake_table_key.
// Every number is little-endian. The key file holds the key bytes alone. Both files are
// secrets (platform/PathSettings.h): their owner's alone, or they are refused.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/SecureBytes.h"
#include "platform/Settings.h"

class HandshakeKeyTable {
public:
    struct Form {
        std::size_t partSize;  // bytes of each number
        unsigned int parts;    // 2: n, d (e = 65537); 3: n, d, e
        std::size_t keySize;   // 32: IV = the key's first 16 bytes; 16: IV = the key
        unsigned int bits;
        const char* tableSetting;
        const char* keySetting;
    };
    static constexpr Form kRsa2048{256, 2, 32, 2048, "handshake_table", "handshake_table_key"};
    static constexpr Form kRsa512{64, 3, 16, 512, "ff03_handshake_table", "ff03_handshake_table_key"};

    static constexpr unsigned int kRecordCount = 100;
    // The sizes of the 2048-bit form.
    static constexpr std::size_t kPartSize = kRsa2048.partSize;
    static constexpr std::size_t kRecordSize = 2 * kPartSize;
    static constexpr std::size_t kKeySize = kRsa2048.keySize;
    static constexpr unsigned int kBits = kRsa2048.bits;

    static std::optional<HandshakeKeyTable> Load(const platform::Settings& settings, std::string* error,
                                                 const Form& form = kRsa2048);
    static std::optional<HandshakeKeyTable> Load(const std::filesystem::path& table, const std::filesystem::path& key,
                                                 std::string* error, const Form& form = kRsa2048);

    const Form& GetForm() const { return form_; }

    // Record index decrypted into the three numbers of the form's part size. False, with
    // nothing written, for an index past the table.
    bool Decrypt(unsigned int index, unsigned char* modulus, unsigned char* publicExponent,
                 unsigned char* privateExponent) const;

private:
    HandshakeKeyTable(const Form& form, platform::SecureBytes records, platform::SecureBytes key);

    Form form_;
    platform::SecureBytes records_;
    platform::SecureBytes key_;
};

// A record picked with rand() % 100 (the choice protects nothing), decrypted; *bits = 2048.
// 0; 1 a null argument.
unsigned int LoadRandomHandshakeKey(const HandshakeKeyTable& table, unsigned char modulus[256],
                                    unsigned char publicExponent[256], unsigned char privateExponent[256],
                                    unsigned int* bits);
// The same with the table that the settings file (TOLVANE_CONF) names; 2 when it cannot be loaded.
unsigned int LoadRandomHandshakeKey(unsigned char modulus[256], unsigned char publicExponent[256],
                                    unsigned char privateExponent[256], unsigned int* bits);

// The 512-bit form: record `index` (the caller's pick, 0-99) of the table the settings file
// names, decrypted into 64-byte numbers; *bits = 512. 0; 1 a null argument or an index past
// the table; 2 when the table cannot be loaded.
unsigned int LoadRandomHandshakeKey512(unsigned int index, unsigned char modulus[64], unsigned char publicExponent[64],
                                       unsigned char privateExponent[64], unsigned int* bits);
