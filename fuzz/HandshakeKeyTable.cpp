// The handshake key-record table and its key, read from the files the settings name as
// the flash SDK loads them before a secure session, and a record decrypted from them.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"
#include "sdk/crypto/HandshakeKeyTable.h"

// Splits the input into two files, a length byte with up to 255 key bytes and then the table, and
// loads them through settings that hold their paths. A refusal is a normal outcome as long as it
// gives a reason; a table that loads must yield usable records.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzz::Require;
    fuzz::FuzzInput input(data, size);
    const auto keyFile = fuzz::ScratchFolder() / "handshake.key";
    const auto tableFile = fuzz::ScratchFolder() / "handshake.table";
    fuzz::WriteScratchFile(keyFile, input.Part());
    const auto records = input.Rest();
    fuzz::WriteScratchFile(tableFile, records);

    platform::Settings settings;
    settings.Set("sdk", "handshake_table", tableFile.string());
    settings.Set("sdk", "handshake_table_key", keyFile.string());
    std::string error;
    const auto table = HandshakeKeyTable::Load(settings, &error);
    if (!table) {
        Require(!error.empty(), "a refused table says why");
        return 0;
    }
    Require(records.size() == HandshakeKeyTable::kRecordCount * HandshakeKeyTable::kRecordSize,
            "only a table of whole records loads");
    // 256 bytes hold the 2048 bits expected below.
    unsigned char modulus[256], exponent[256], privateExponent[256];
    unsigned int bits = 0;
    Require(LoadRandomHandshakeKey(*table, modulus, exponent, privateExponent, &bits) == 0 && bits == 2048,
            "a loaded table gives a 2048-bit key");
    // The least significant byte comes first: 1 + 0 * 256 + 1 * 65536 = 65537. This is checked
    // before Decrypt is handed the same buffers.
    Require(exponent[0] == 1 && exponent[1] == 0 && exponent[2] == 1, "the public exponent is 65537");
    Require(table->Decrypt(HandshakeKeyTable::kRecordCount - 1, modulus, exponent, privateExponent),
            "the last record decrypts");
    // Records count from 0, so kRecordCount is the first index out of range.
    Require(!table->Decrypt(HandshakeKeyTable::kRecordCount, modulus, exponent, privateExponent),
            "there is no record past the table");
    return 0;
}
