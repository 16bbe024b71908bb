// The handshake key-record table: 100 RSA-2048 key pairs, stored encrypted.
// Table file: 100 records of 512 bytes; each record is two 256-byte parts (modulus,
// then private exponent, each a little-endian number), each part AES-256-CBC encrypted
// on its own under the table key with the key's first 16 bytes as initialisation vector.
// Key file: the 32 key bytes. Settings: [sdk] handshake_table, handshake_table_key (paths).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/SecureBytes.h"
#include "platform/Settings.h"

class HandshakeKeyTable {
public:
    static constexpr unsigned int kRecordCount = 100;
    static constexpr std::size_t kPartSize = 256;
    static constexpr std::size_t kRecordSize = 2 * kPartSize;
    static constexpr std::size_t kKeySize = 32;
    static constexpr unsigned int kBits = 2048;

    static std::optional<HandshakeKeyTable> Load(const platform::Settings& settings, std::string* error);
    static std::optional<HandshakeKeyTable> Load(const std::filesystem::path& table, const std::filesystem::path& key,
                                                 std::string* error);

    // Record index decrypted into the three 256-byte numbers, least significant byte first
    // (the public exponent is 65537). False, with nothing written, for an index past the table.
    bool Decrypt(unsigned int index, unsigned char modulus[kPartSize], unsigned char publicExponent[kPartSize],
                 unsigned char privateExponent[kPartSize]) const;

private:
    HandshakeKeyTable(std::vector<unsigned char> records, platform::SecureBytes key);

    std::vector<unsigned char> records_;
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
