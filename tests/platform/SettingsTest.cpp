#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/Paths.h"
#include "tests/support/TempFolder.h"

namespace {

using platform::Settings;

TEST(Settings, ParsesSectionsKeysCommentsAndEitherLineEnding)
{
    std::string error;
    const auto s = Settings::Parse(
        "; comment\r\n[server]\r\nhost = ovms.example.test \r\nport=8443\n\n# another\n[proxy]\npass_phrase = a = b\n",
        &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->Get("server", "host"), "ovms.example.test");
    EXPECT_EQ(s->GetInt("server", "port", 1, 65535), 8443);
    EXPECT_EQ(s->Get("proxy", "pass_phrase"), "a = b");
    EXPECT_EQ(s->Get("proxy", "missing"), std::nullopt);
    EXPECT_EQ(s->Get("nosuch", "host", "fallback"), "fallback");
}

TEST(Settings, RejectsMalformedLinesWithTheirNumber)
{
    const char* bad[] = {"key = outside a section\n", "[server]\njust words\n", "[server\nhost = x\n",
                         "[server]\n= value\n"};
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(Settings::Parse(text, &error)) << text;
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
}

TEST(Settings, IntegersOutOfRangeOrNotNumbersAreAbsent)
{
    Settings s;
    for (const char* v : {"0", "65536", "44x", "", "-1", " 1"}) {
        s.Set("server", "port", v);
        EXPECT_EQ(s.GetInt("server", "port", 1, 65535), std::nullopt) << v;
    }
}

TEST(Settings, TheEnvironmentNamesTheFile)
{
    const testsupport::TempFolder folder;
    const auto file = folder.Path() / "settings.conf";
    std::ofstream(file) << "[paths]\nlibrary_dir = /opt/tolvane/lib\nlock_dir = /tmp/locks\nletters = /tmp/l\n";
    setenv(Settings::kPathVariable, file.c_str(), 1);
    std::string error;
    auto s = Settings::FromEnvironment(&error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(platform::LibraryDir(*s), "/opt/tolvane/lib");
    EXPECT_EQ(platform::LockDir(*s), "/tmp/locks");
    EXPECT_EQ(platform::LetterTablePath(*s), "/tmp/l");

    setenv(Settings::kPathVariable, (file.string() + ".missing").c_str(), 1);
    EXPECT_FALSE(Settings::FromEnvironment(&error));
    EXPECT_NE(error.find(".missing"), std::string::npos);
    unsetenv(Settings::kPathVariable);
}

TEST(Settings, LibraryFolderDefaultsToTheExecutables)
{
    const Settings none;
    EXPECT_EQ(platform::LibraryDir(none), platform::ExecutableDir());
    EXPECT_TRUE(platform::ExecutableDir().is_absolute());
}

}  // namespace
