// The built-in values: both passwords exactly 7 bytes, the key record exactly 192 bytes
// split into n, e and d; anything else is refused with the key named.
#include "families/f5104/F5104Settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TempFolder.h"

namespace {

using f5104::F5104Settings;

class SettingsTest : public ::testing::Test {
protected:
    platform::Settings With(const std::string& hidden, const std::string& user, std::size_t recordSize)
    {
        platform::Settings s;
        if (!hidden.empty()) s.Set("f5104", "hidden_area_password", hidden);
        if (!user.empty()) s.Set("f5104", "default_user_password", user);
        const auto path = folder_.Path() / "record.bin";
        std::string record;
        for (std::size_t i = 0; i < recordSize; ++i) record += static_cast<char>(i / 64 + 1);
        std::ofstream(path, std::ios::binary) << record;
        s.Set("f5104", "cdrom_key", path.string());
        return s;
    }

    testsupport::TempFolder folder_;
};

TEST_F(SettingsTest, ValidValuesAreLoadedWithTheKeySplitInThree)
{
    std::string error;
    const auto s = F5104Settings::From(With("hiddenp", "userpas", 192), &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(std::string(s->hiddenAreaPassword.begin(), s->hiddenAreaPassword.end()), "hiddenp");
    EXPECT_EQ(std::string(s->defaultUserPassword.begin(), s->defaultUserPassword.end()), "userpas");
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s->cdromKey[i], platform::SecureBytes(64, static_cast<unsigned char>(i + 1)));
    }
}

TEST_F(SettingsTest, MissingOrMisSizedValuesNameTheKey)
{
    struct Row {
        std::string hidden, user;
        std::size_t record;
        std::string error;
    };
    const std::string file = (folder_.Path() / "record.bin").string();
    const Row rows[] = {
        {"", "userpas", 192, "[f5104] hidden_area_password is not set"},
        {"hidden", "userpas", 192, "[f5104] hidden_area_password is not 7 bytes long"},
        {"hiddenp", "userpass", 192, "[f5104] default_user_password is not 7 bytes long"},
        {"hiddenp", "userpas", 191, "[f5104] cdrom_key: " + file + " is not a readable file of 192 bytes"},
        {"hiddenp", "userpas", 193, "[f5104] cdrom_key: " + file + " is not a readable file of 192 bytes"},
    };
    for (const Row& row : rows) {
        std::string error;
        EXPECT_FALSE(F5104Settings::From(With(row.hidden, row.user, row.record), &error));
        EXPECT_EQ(error, row.error);
    }
    platform::Settings noKey;
    noKey.Set("f5104", "hidden_area_password", "hiddenp");
    noKey.Set("f5104", "default_user_password", "userpas");
    std::string error;
    EXPECT_FALSE(F5104Settings::From(noKey, &error));
    EXPECT_EQ(error, "[f5104] cdrom_key is not set");
}

}  // namespace
