// The handshake key-record table and its key, read from the files the settings name as
// the flash SDK loads them before a secure session, and a record decrypted from them; the
// same files also as a table of the 512-bit form the FF03 key exchange reads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"
#include "sdk/crypto/HandshakeKeyTable.h"

namespace {

using fuzz::Require;

void Check2048(const platform::Settings& settings, std::size_t recordBytes)
{
    std::string error;
    const auto table = HandshakeKeyTable::Load(settings, &error);
    if (!table) {
        Require(!error.empty(), "a refused table says why");
        return;
    }
    Require(recordBytes == HandshakeKeyTable::kRecordCount * HandshakeKeyTable::kRecordSize,
            "only a table of whole records loads");
    unsigned char modulus[256], exponent[256], privateExponent[256];
    unsigned int bits = 0;
    Require(LoadRandomHandshakeKey(*table, modulus, exponent, privateExponent, &bits) == 0 && bits == 2048,
            "a loaded table gives a 2048-bit key");
    Require(exponent[0] == 1 && exponent[1] == 0 && exponent[2] == 1, "the public exponent is 65537");
    Require(table->Decrypt(HandshakeKeyTable::kRecordCount - 1, modulus, exponent, privateExponent),
            "the last record decrypts");
    Require(!table->Decrypt(HandshakeKeyTable::kRecordCount, modulus, exponent, privateExponent),
            "there is no record past the table");
}

void Check512(const platform::Settings& settings, std::size_t recordBytes)
{
    const HandshakeKeyTable::Form& form = HandshakeKeyTable::kRsa512;
    std::string error;
    const auto table = HandshakeKeyTable::Load(settings, &error, form);
    if (!table) {
        Require(!error.empty(), "a refused 512-bit table says why");
        return;
    }
    Require(recordBytes == HandshakeKeyTable::kRecordCount * form.parts * form.partSize,
            "only a 512-bit table of whole records loads");
    unsigned char modulus[64], exponent[64], privateExponent[64];
    Require(table->Decrypt(HandshakeKeyTable::kRecordCount - 1, modulus, exponent, privateExponent),
            "the last 512-bit record decrypts");
    Require(!table->Decrypt(HandshakeKeyTable::kRecordCount, modulus, exponent, privateExponent),
            "there is no 512-bit record past the table");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    const auto keyFile = fuzz::ScratchFolder() / "handshake.key";
    const auto tableFile = fuzz::ScratchFolder() / "handshake.table";
    fuzz::WriteScratchFile(keyFile, input.Part());
    const auto records = input.Rest();
    fuzz::WriteScratchFile(tableFile, records);

    platform::Settings settings;
    for (const std::string prefix : {"", "ff03_"}) {
        settings.Set("sdk", prefix + "handshake_table", tableFile.string());
        settings.Set("sdk", prefix + "handshake_table_key", keyFile.string());
    }
    Check2048(settings, records.size());
    Check512(settings, records.size());
    return 0;
}
