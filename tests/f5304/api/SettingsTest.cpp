// The [f5304] values: sizes, files, the taps' bit 31 and the optional moduli pins; anything
// malformed is refused with its key named. The test data's section loads as a whole.
#include "families/f5304/api/F5304Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "sdk/services/ServiceSettings.h"

#include "tests/support/SettingsFile.h"
#include "tests/support/TempFolder.h"

namespace {

using f5304::F5304Settings;
using Pins = services::ControllerKeyPins::State;

// Checks how F5304Settings::From turns the [f5304] keys into typed values, and how
// services::PairCheckNumber reads its number from the settings file named by an environment
// variable. The From tests start from one complete set of values whose file keys are paths into
// the fixture's folder, then change a single key, so a refusal can only come from that key.
// Refusals are compared as whole texts, which makes the wording part of what is tested. The last
// test changes the process environment and puts it back when its rows are done.
class SettingsTest : public ::testing::Test {
protected:
    // A key file as the program takes one: its owner's alone.
    std::string FileOf(const std::string& name, const std::string& bytes)
    {
        // A second call with the same name overwrites the file, so Valid() may run many times
        // within one test.
        const auto path = folder_.Path() / name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are on file
        // before the mode changes and before anyone reads the path.
        std::ofstream(path, std::ios::binary) << bytes;
        // Replaces the whole mode with owner read and write, whatever the umask gave the new file.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return path.string();
    }

    // Sets the seven keys that From insists on and leaves out the optional device_moduli. The
    // password, check value and file lengths are exactly those From demands, so changing one here
    // breaks every test that builds on it.
    platform::Settings Valid()
    {
        platform::Settings s;
        s.Set("f5304", "hidden_area_password", "hiddenp");
        s.Set("f5304", "default_device_password", "devicep");
        std::string record;
        // Gives each 64-byte third its own value: bytes 0 to 63 are 1, 64 to 127 are 2 and 128 to
        // 191 are 3. A loader that cuts the record at a wrong offset or swaps two parts is
        // noticed.
        for (std::size_t i = 0; i < 192; ++i) record += static_cast<char>(i / 64 + 1);
        s.Set("f5304", "cd_key", FileOf("cd.bin", record));
        s.Set("f5304", "auth_key_blob", FileOf("blob.bin", std::string(128, 'b')));
        s.Set("f5304", "auth_key_blob_key", FileOf("blob.key", std::string(32, 'k')));
        s.Set("f5304", "auth_key_check", "checkvalue1");
        s.Set("f5304", "frame_taps", "0x80000057");
        return s;
    }

    // Belongs to the fixture so that the files outlive the Settings a test builds, which hold only
    // their paths.
    testsupport::TempFolder folder_;
};

TEST_F(SettingsTest, ValidValuesAreLoaded)
{
    std::string error;
    const auto s = F5304Settings::From(Valid(), &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(std::string(s->hiddenAreaPassword.begin(), s->hiddenAreaPassword.end()), "hiddenp");
    EXPECT_EQ(std::string(s->defaultDevicePassword.begin(), s->defaultDevicePassword.end()), "devicep");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s->cdKey[i], platform::SecureBytes(64, static_cast<unsigned char>(i + 1)));
    EXPECT_EQ(s->authKeyBlob, platform::SecureBytes(128, 'b'));
    EXPECT_EQ(s->authKeyBlobKey, platform::SecureBytes(32, 'k'));
    // The setting has 11 characters but 12 bytes are compared: the loaded value must end in a zero
    // byte. The explicit length keeps that zero in the expected string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->authKeyCheck.data()), 12), std::string("checkvalue1\0", 12));
    EXPECT_EQ(s->frameTaps, 0x80000057u);
    EXPECT_EQ(s->deviceModuli.state, Pins::kUnset);
}

TEST_F(SettingsTest, TapsAreHexOrDecimalWithBit31)
{
    // Accepted rows cover both prefix cases and decimal: 2147483649 is 2^31 + 1, hence 0x80000001.
    // 0x7FFFFFFF has bit 31 clear, and 4294967296 is 2^32, one more than 32 bits hold.
    const struct {
        const char* text;
        // Zero can stand for refusal because an accepted value has bit 31 set and so is never 0.
        std::uint32_t taps;  // 0: refused
    } rows[] = {
        {"0x80000001", 0x80000001}, {"0XFFFFFFFF", 0xFFFFFFFF}, {"2147483649", 0x80000001},
        {"0x7FFFFFFF", 0},          {"0x100000001", 0},         {"4294967296", 0},
        {"0x", 0},                  {"0x8000000g", 0},          {"", 0},
        {"-2147483649", 0},
    };
    for (const auto& row : rows) {
        platform::Settings s = Valid();
        // Replaces the good value. The empty text leaves the key present, so it gets the
        // malformed-number message and not the "is not set" one.
        s.Set("f5304", "frame_taps", row.text);
        std::string error;
        const auto loaded = F5304Settings::From(s, &error);
        if (row.taps == 0) {
            EXPECT_FALSE(loaded) << row.text;
            EXPECT_EQ(error, "[f5304] frame_taps is not a 32-bit number with bit 31 set") << row.text;
        } else {
            ASSERT_TRUE(loaded) << row.text << ": " << error;
            EXPECT_EQ(loaded->frameTaps, row.taps) << row.text;
        }
    }
}

TEST_F(SettingsTest, MalformedValuesNameTheirKey)
{
    // One byte short of the 32-byte key and far from 192, so the same file serves as a wrong
    // length for two keys and as a bad line for device_moduli.
    const std::string shortFile = FileOf("short.bin", std::string(31, 'x'));
    const struct {
        const char* key;
        std::string value;  // empty: the key is removed
        std::string error;
    } rows[] = {
        {"hidden_area_password", "", "[f5304] hidden_area_password is not set"},
        {"default_device_password", "devicepw", "[f5304] default_device_password is not 7 bytes long"},
        {"cd_key", shortFile, "[f5304] cd_key: " + shortFile + " is not 192 bytes long"},
        {"auth_key_blob", folder_.Path().string(), "[f5304] auth_key_blob: " + folder_.Path().string() +
                                                        " is a directory, not a regular file"},
        {"auth_key_blob_key", shortFile, "[f5304] auth_key_blob_key: " + shortFile + " is not 32 bytes long"},
        {"auth_key_check", "checkvalue", "[f5304] auth_key_check is not 11 bytes long"},
        {"frame_taps", "", "[f5304] frame_taps is not set"},
        {"device_moduli", shortFile, "[f5304] device_moduli: " + shortFile +
                                         " holds a line that is no 64-byte number"},
    };
    for (const auto& row : rows) {
        platform::Settings s;
        const platform::Settings valid = Valid();
        for (const char* key : {"hidden_area_password", "default_device_password", "cd_key", "auth_key_blob",
                                "auth_key_blob_key", "auth_key_check", "frame_taps"}) {
            // Copies each good value except when the row wants this very key absent. Comparing
            // through std::string compares the text, not the pointers, and Get can be dereferenced
            // because Valid() sets all seven keys.
            if (key != std::string(row.key) || !row.value.empty()) s.Set("f5304", key, *valid.Get("f5304", key));
        }
        // Overwrites the good copy, or adds device_moduli, which the loop above does not copy.
        if (!row.value.empty()) s.Set("f5304", row.key, row.value);
        std::string error;
        EXPECT_FALSE(F5304Settings::From(s, &error)) << row.key;
        EXPECT_EQ(error, row.error);
    }
}

TEST_F(SettingsTest, TheTestDataSectionLoadsWithItsPins)
{
    std::string error;
    const auto conf = platform::Settings::Load(std::string(TEST_DATA_DIR) + "/tolvane.conf", &error);
    ASSERT_TRUE(conf) << error;
    const auto s = F5304Settings::From(*conf, &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->deviceModuli.state, Pins::kListed);
    EXPECT_EQ(s->deviceModuli.moduli.size(), 1u);
}

// The test number of caller key pairs is the built-in 64 zero bytes with byte 32 0xFF; the
// settings may name another, and a malformed one is no number at all.
TEST_F(SettingsTest, ThePairCheckNumberIsBuiltInUnlessTheSettingsNameAnother)
{
    std::array<std::uint8_t, 64> builtIn{};
    builtIn[32] = 0xFF;
    std::array<std::uint8_t, 64> other{};
    other[0] = 0x05;
    const struct {
        const char* what;
        std::optional<std::string> value;
        // No value means that PairCheckNumber must return nothing, and not fall back to the
        // built-in number.
        std::optional<std::array<std::uint8_t, 64>> number;
    } rows[] = {
        {"not set", std::nullopt, builtIn},
        {"another", "05" + std::string(126, '0'), other},
        {"not hex", std::string(128, 'x'), std::nullopt},
        {"zero", std::string(128, '0'), std::nullopt},
    };
    // The text is copied at once because a later setenv may invalidate the pointer getenv
    // returned. A null pointer is kept apart as "was not set".
    const char* saved = std::getenv(platform::Settings::kPathVariable);
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string text = "[sdk]\nsession_label_tag = 01020304\n";
        if (row.value) text += "ff03_pair_check = " + *row.value + "\n";
        // Each row rewrites the same path, so only the content differs between calls; the expected
        // results hold only if the number is read afresh each time.
        const auto conf = testsupport::WriteSettingsFile(folder_.Path() / "tolvane.conf", text);
        ASSERT_EQ(::setenv(platform::Settings::kPathVariable, conf.c_str(), 1), 0);
        EXPECT_EQ(services::PairCheckNumber(), row.number);
    }
    // The environment is shared by the whole process, so later tests would otherwise see this
    // folder's file. A variable that was absent is removed, since an empty one is not the same as
    // none.
    if (previous) {
        ::setenv(platform::Settings::kPathVariable, previous->c_str(), 1);
    } else {
        ::unsetenv(platform::Settings::kPathVariable);
    }
}

}  // namespace
