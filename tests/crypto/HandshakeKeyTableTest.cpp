/*
 * Checks a table of RSA keys that is stored encrypted: its records must decrypt to the keys in the
 * matching PEM files, a random pick must stay inside the table, and loading must refuse files that
 * are missing or of the wrong size. GeneratedTable loads the table that the test settings name,
 * and KeyNumber fetches the expected numbers through OpenSSL. The tests of the loading functions
 * choose the settings through an environment variable, which belongs to the whole process and so
 * is unset at their end.
 */
#include "sdk/crypto/HandshakeKeyTable.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "tests/crypto/Hex.h"
#include "tests/crypto/TestFolder.h"
#include "tests/support/SettingsFile.h"

namespace {

using Number = std::array<unsigned char, HandshakeKeyTable::kPartSize>;

const std::string kDataDir = TEST_DATA_DIR;

// Uses EXPECT because ASSERT returns without a value and does not compile in a function that
// returns one. The caller therefore has to test the optional before using it.
std::optional<HandshakeKeyTable> GeneratedTable(const HandshakeKeyTable::Form& form = HandshakeKeyTable::kRsa2048)
{
    std::string error;
    const auto settings = platform::Settings::Load(kDataDir + "/tolvane.conf", &error);
    EXPECT_TRUE(settings) << error;
    auto table = settings ? HandshakeKeyTable::Load(*settings, &error, form) : std::nullopt;
    EXPECT_TRUE(table) << error;
    return table;
}

// A number of the key pair that the script wrote, least significant byte first.
std::vector<unsigned char> KeyNumber(EVP_PKEY* key, const char* name, std::size_t size)
{
    // OpenSSL allocates the number when this pointer starts out null, and the caller then owns it.
    BIGNUM* value = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &value), 1) << name;
    std::vector<unsigned char> out(size);
    // Pads with zeros up to the given size and returns -1 if the number does not fit, so the
    // result compares byte for byte with a fixed-size part of a record.
    EXPECT_EQ(BN_bn2lebinpad(value, out.data(), static_cast<int>(out.size())), static_cast<int>(out.size()));
    // The number may be the private exponent, so its memory is wiped as it is freed.
    BN_clear_free(value);
    return out;
}

// 65537 is 0x010001, so with the least significant byte first it is 01 00 01 followed by zeros.
Number Exponent65537()
{
    Number e{};
    e[0] = 0x01;
    e[2] = 0x01;
    return e;
}

TEST(HandshakeKeyTable, GeneratedTablesDecryptToTheKeysTheScriptsMade)
{
    struct Case {
        const HandshakeKeyTable::Form& form;
        const char* pems;  // printf form of each record's key file
    };
    const Case cases[] = {
        {HandshakeKeyTable::kRsa2048, "/crypto/handshake-keys/%02u.pem"},
        {HandshakeKeyTable::kRsa512, "/services/ff03-table-keys/%02u.pem"},
    };
    for (const Case& c : cases) {
        const auto table = GeneratedTable(c.form);
        ASSERT_TRUE(table);
        const std::size_t size = c.form.partSize;
        for (unsigned int index = 0; index < HandshakeKeyTable::kRecordCount; ++index) {
            char name[64];
            // Names are padded to two digits, so record 7 reads 07.pem.
            std::snprintf(name, sizeof name, c.pems, index);
            // The smart pointers close the file and free the key even when an ASSERT below leaves
            // the test early.
            const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen((kDataDir + name).c_str(), "r"),
                                                                       &std::fclose);
            ASSERT_TRUE(file) << name;
            const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
                PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
            ASSERT_TRUE(key) << name;

            // The buffers follow the form's part size, as the two forms hold numbers of different
            // lengths.
            std::vector<unsigned char> n(size), e(size), d(size);
            ASSERT_TRUE(table->Decrypt(index, n.data(), e.data(), d.data()));
            EXPECT_EQ(n, KeyNumber(key.get(), OSSL_PKEY_PARAM_RSA_N, size)) << name;
            EXPECT_EQ(d, KeyNumber(key.get(), OSSL_PKEY_PARAM_RSA_D, size)) << name;
            EXPECT_EQ(e, KeyNumber(key.get(), OSSL_PKEY_PARAM_RSA_E, size)) << name;
        }
        // kRecordCount is the first index past the end. The 0xEE filler shows that a refused call
        // has not written to the start of the buffer.
        std::vector<unsigned char> n(size, 0xEE);
        EXPECT_FALSE(table->Decrypt(HandshakeKeyTable::kRecordCount, n.data(), n.data(), n.data()));
        EXPECT_EQ(n[0], 0xEE);
    }
}

TEST(HandshakeKeyTable, RandomPickReachesEveryRecordAndNoOther)
{
    const auto table = GeneratedTable();
    ASSERT_TRUE(table);
    // Maps each modulus back to its index, which tells later which record a random call returned.
    std::map<Number, unsigned int> records;
    for (unsigned int index = 0; index < HandshakeKeyTable::kRecordCount; ++index) {
        Number n{}, e{}, d{};
        ASSERT_TRUE(table->Decrypt(index, n.data(), e.data(), d.data()));
        records[n] = index;
    }
    // Two records with the same modulus would share one map entry, and the count of records seen
    // could then never reach kRecordCount.
    ASSERT_EQ(records.size(), HandshakeKeyTable::kRecordCount);
    // Fixes the sequence of std::rand, so a pick that draws from it repeats from run to run.
    std::srand(99);
    std::set<unsigned int> seen;
    // With 100 records and an even pick, a given record stays unseen in 2000 calls with a chance
    // of 0.99^2000, about two in a billion.
    for (int call = 0; call < 2000; ++call) {
        Number n{}, e{}, d{};
        unsigned int bits = 0;
        ASSERT_EQ(LoadRandomHandshakeKey(*table, n.data(), e.data(), d.data(), &bits), 0u);
        ASSERT_EQ(bits, 2048u);
        ASSERT_EQ(e, Exponent65537());
        const auto record = records.find(n);
        // Has to stop the test here, because the end iterator must not be dereferenced below.
        ASSERT_NE(record, records.end()) << "call " << call << " gave a modulus of no record";
        seen.insert(record->second);
    }
    EXPECT_EQ(seen.size(), HandshakeKeyTable::kRecordCount);
}

TEST(HandshakeKeyTable, LoadRandomHandshakeKeyReadsTheTableTheSettingsName)
{
    TestFolder folder;
    const auto empty = testsupport::WriteSettingsFile(folder / "empty.conf", "[sdk]\n");
    struct Case {
        std::string conf;
        bool nullBits;
        unsigned int result;
    };
    // The result is 0 on success, 1 for a null bits pointer and 2 when the settings lead to no
    // table.
    const Case cases[] = {
        {kDataDir + "/tolvane.conf", false, 0},
        {kDataDir + "/tolvane.conf", true, 1},
        {empty.string(), false, 2},
        {(folder / "missing.conf").string(), false, 2},
    };
    for (const Case& c : cases) {
        // The last argument replaces the value left by the case before; with 0 there, every case
        // would run on the first path.
        ASSERT_EQ(setenv(platform::Settings::kPathVariable, c.conf.c_str(), 1), 0);
        Number n{}, e{}, d{};
        unsigned int bits = 0;
        EXPECT_EQ(LoadRandomHandshakeKey(n.data(), e.data(), d.data(), c.nullBits ? nullptr : &bits), c.result) << c.conf;
        // A refused call leaves the bit count at the zero it started with.
        EXPECT_EQ(bits, c.result == 0 ? 2048u : 0u) << c.conf;
    }
    // Later tests in this process would otherwise still see the path of the last case.
    unsetenv(platform::Settings::kPathVariable);
}

TEST(HandshakeKeyTable, The512BitFormGivesTheRecordAskedFor)
{
    const auto table = GeneratedTable(HandshakeKeyTable::kRsa512);
    ASSERT_TRUE(table);
    TestFolder folder;
    const auto empty = testsupport::WriteSettingsFile(folder / "empty.conf", "[sdk]\n");
    struct Case {
        std::string conf;
        unsigned int index;
        bool nullBits;
        unsigned int result;
    };
    // Index 99 is the last record and 100 the first one refused. A bad index and a null pointer
    // share result 1, while missing table settings give 2.
    const Case cases[] = {
        {kDataDir + "/tolvane.conf", 0, false, 0},
        {kDataDir + "/tolvane.conf", 99, false, 0},
        {kDataDir + "/tolvane.conf", 100, false, 1},
        {kDataDir + "/tolvane.conf", 7, true, 1},
        {empty.string(), 7, false, 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setenv(platform::Settings::kPathVariable, c.conf.c_str(), 1), 0);
        std::array<unsigned char, 64> n{}, e{}, d{}, n2{}, e2{}, d2{};
        unsigned int bits = 0;
        EXPECT_EQ(LoadRandomHandshakeKey512(c.index, n.data(), e.data(), d.data(), c.nullBits ? nullptr : &bits),
                  c.result)
            << c.conf << " " << c.index;
        if (c.result != 0) continue;
        EXPECT_EQ(bits, 512u);
        // Decrypting the same index directly from the table shows that the call returns the record
        // asked for and not a random one.
        ASSERT_TRUE(table->Decrypt(c.index, n2.data(), e2.data(), d2.data()));
        EXPECT_EQ(n, n2);
        EXPECT_EQ(e, e2);
        EXPECT_EQ(d, d2);
    }
    unsetenv(platform::Settings::kPathVariable);
}

TEST(HandshakeKeyTable, LoadRefusesMissingAndMisSizedFiles)
{
    TestFolder folder;
    const std::size_t tableSize = HandshakeKeyTable::kRecordCount * HandshakeKeyTable::kRecordSize;
    // Filler bytes are enough for a table and key that load, since the cases turn on the sizes of
    // the files and not on their contents.
    const auto table = folder.Write("table.bin", std::string(tableSize, 'T'));
    const auto key = folder.Write("table.key", std::string(32, 'K'));
    struct Case {
        std::filesystem::path table;
        std::filesystem::path key;
        const char* complaint;  // null: loads
    };
    // Each file is tried one byte short and one byte long, as a check for a minimum size alone
    // would let the long ones through. The complaint has to name the file at fault.
    const Case cases[] = {
        {table, key, nullptr},
        {folder.Write("short.bin", std::string(tableSize - 1, 'T')), key, "short.bin"},
        {folder.Write("long.bin", std::string(tableSize + 1, 'T')), key, "long.bin"},
        {folder / "missing.bin", key, "missing.bin"},
        {table, folder.Write("short.key", std::string(31, 'K')), "short.key"},
        {table, folder.Write("long.key", std::string(33, 'K')), "long.key"},
        {table, folder / "missing.key", "missing.key"},
        {table, folder.Path(), "is a directory"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto loaded = HandshakeKeyTable::Load(c.table, c.key, &error);
        EXPECT_EQ(loaded.has_value(), c.complaint == nullptr) << c.table << " " << c.key;
        if (c.complaint) {
            EXPECT_NE(error.find(c.complaint), std::string::npos) << error;
        }
    }
    std::string error;
    // Settings without entries must be refused with an error that names the absent entry.
    EXPECT_FALSE(HandshakeKeyTable::Load(platform::Settings{}, &error));
    EXPECT_NE(error.find("handshake_table"), std::string::npos) << error;
}

}  // namespace
