/*
 * Checks how settings are parsed, looked up and loaded from disk. Parse turns text into sections
 * of keys, which Get and GetInt read and the path functions build on; Load puts checks on the
 * file's mode, size and folders in front of that, and FromEnvironment takes the file's path from
 * an environment variable. Failures come back as an empty result with a message, and the tests
 * compare much of that wording exactly, so a changed message means changed expectations here. The
 * tests of Load work on real files in a temporary folder, since modes, links and write times are
 * what it judges.
 */
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "platform/Paths.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/TempFolder.h"

namespace {

using platform::Settings;

TEST(Settings, ParsesSectionsKeysCommentsAndEitherLineEnding)
{
    std::string error;
    // One text mixes both line endings, a blank line, both comment signs, a trailing space after
    // the host and a key without spaces around its equals sign.
    const auto s = Settings::Parse(
        "; comment\r\n[server]\r\nhost = ovms.example.test \r\nport=8443\n\n# another\n[proxy]\npass_phrase = a = b\n",
        &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->Get("server", "host"), "ovms.example.test");
    EXPECT_EQ(s->GetInt("server", "port", 1, 65535), 8443);
    // The line is split at its first equals sign only, so the value may hold more of them.
    EXPECT_EQ(s->Get("proxy", "pass_phrase"), "a = b");
    EXPECT_EQ(s->Get("proxy", "missing"), std::nullopt);
    EXPECT_EQ(s->Get("nosuch", "host", "fallback"), "fallback");
}

TEST(Settings, RejectsMalformedLinesWithTheirNumber)
{
    using namespace std::string_literals;
    // The s suffix keeps the text after an embedded NUL; made from a plain literal, the string
    // would end there and the last two rows would test something else.
    const std::string bad[] = {"key = outside a section\n", "[server]\njust words\n", "[server\nhost = x\n",
                               "[server]\n= value\n", "[server]\nhost = a\0b\n"s, "[ser\0ver]\nhost = a\n"s};
    for (const std::string& text : bad) {
        std::string error;
        EXPECT_FALSE(Settings::Parse(text, &error)) << text;
        // Searching backwards from position 0 can match only at the start, so this means "begins
        // with".
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
}

TEST(Settings, IntegersOutOfRangeOrNotNumbersAreAbsent)
{
    Settings s;
    // 0 and 65536 lie just outside the range 1 to 65535. "44x" must not pass as 44, and the space
    // in " 1" is not skipped, though Parse would have trimmed it from a file.
    for (const char* v : {"0", "65536", "44x", "", "-1", " 1"}) {
        s.Set("server", "port", v);
        EXPECT_EQ(s.GetInt("server", "port", 1, 65535), std::nullopt) << v;
    }
}

TEST(Settings, TheEnvironmentNamesTheFile)
{
    const testsupport::TempFolder folder;
    const auto file = folder.Path() / "settings.conf";
    testsupport::WriteSettingsFile(file, "[paths]\nlibrary_dir = /opt/tolvane/lib\nlock_dir = /tmp/locks\nletters = /tmp/l\n");
    // The last argument, 1, replaces a value the variable may already have.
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
    // The environment is shared by the whole process, so the variable must not stay set for later
    // tests.
    unsetenv(Settings::kPathVariable);
}

// The file names the libraries the program loads and holds its secrets: only a file that
// nobody but its owner (root or the running user) may write, read or use, its group neither,
// is taken; the message names the file and the command that mends it.
TEST(SettingsFile, IsTakenOnlyWhenItIsItsOwnersAlone)
{
    const testsupport::TempFolder folder;
    const auto file = testsupport::WriteSettingsFile(folder.Path() / "tolvane.conf", "[server]\nhost = h\n");
    const std::string fix = ": chmod 600 " + file.string();
    // The rows also fix which fault is named when several apply: 0660 is both readable and
    // writable by the group and is reported as writable. "Open" is left for 0610, where the group
    // has neither right but may execute.
    const struct {
        unsigned mode;
        std::string fault;  // empty: taken
    } cases[] = {
        {0600, ""},
        {0400, ""},
        {0640, "is readable by group or others" + fix},
        {0620, "is writable by group or others" + fix},
        {0660, "is writable by group or others" + fix},
        {0602, "is writable by group or others" + fix},
        {0604, "is readable by group or others" + fix},
        {0644, "is readable by group or others" + fix},
        {0610, "is open to group or others" + fix},
    };
    for (const auto& c : cases) {
        // The trace prints the mode in decimal: 0640 appears as 416.
        SCOPED_TRACE(c.mode);
        std::filesystem::permissions(file, static_cast<std::filesystem::perms>(c.mode));
        std::string error;
        const auto settings = Settings::Load(file, &error);
        if (c.fault.empty()) {
            ASSERT_TRUE(settings) << error;
            EXPECT_EQ(settings->Get("server", "host"), "h");
        } else {
            EXPECT_FALSE(settings);
            EXPECT_EQ(error, "settings file " + file.string() + " " + c.fault);
        }
    }
}

TEST(SettingsFile, HoldsAtMostOneMebibyte)
{
    const testsupport::TempFolder folder;
    const std::string head = "[server]\nhost = h\n;";
    // The head is 19 bytes and the final newline one more, so 1048556 filler characters bring the
    // text to 1048576 bytes. The head ends in a semicolon, which makes the filler a comment.
    const std::string whole = head + std::string(Settings::kMaxFileBytes - head.size() - 1, 'x') + "\n";
    ASSERT_EQ(whole.size(), 1024u * 1024u);
    const auto atTheBound = testsupport::WriteSettingsFile(folder.Path() / "whole.conf", whole);
    std::string error;
    const auto settings = Settings::Load(atTheBound, &error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->Get("server", "host"), "h");

    // One byte more than the bound. The added line is blank, so only the size can be the reason
    // for refusal.
    const auto past = testsupport::WriteSettingsFile(folder.Path() / "past.conf", whole + "\n");
    EXPECT_FALSE(Settings::Load(past, &error));
    EXPECT_EQ(error, "settings file " + past.string() + " is larger than 1048576 bytes");
}

// Every user takes a value as a C string: a NUL byte would cut "a\0b" to "a" unseen.
TEST(SettingsFile, ANulByteIsRefusedWithTheFileAndItsLine)
{
    const testsupport::TempFolder folder;
    // The length is given because the constructor would otherwise stop at the NUL: 9 bytes for
    // each of the first two lines and 11 for the third, with the NUL counted, make 29.
    const auto file = testsupport::WriteSettingsFile(folder.Path() / "tolvane.conf",
                                                     std::string("[server]\nport = 1\nhost = a\0b\n", 29));
    std::string error;
    EXPECT_FALSE(Settings::Load(file, &error));
    EXPECT_EQ(error, file.string() + ": line 3: holds a NUL byte");
}

// The folders above the file decide what it holds as much as the file: whoever may write
// one may swap the file, or a link on the way may lead anywhere.
TEST(SettingsFile, IsTakenOnlyFromTrustedFoldersReachedWithoutALink)
{
    const testsupport::TempFolder folder;
    const auto inner = folder.Path() / "etc";
    std::filesystem::create_directory(inner);
    const auto file = testsupport::WriteSettingsFile(inner / "tolvane.conf", "[server]\nhost = h\n");
    std::filesystem::create_directory_symlink(inner, folder.Path() / "link");
    std::string error;
    // The direct path is accepted first, so the refusals below come from the link and from the
    // folder's mode, not from the file.
    ASSERT_TRUE(Settings::Load(file, &error)) << error;

    const auto linked = folder.Path() / "link" / "tolvane.conf";
    EXPECT_FALSE(Settings::Load(linked, &error));
    EXPECT_EQ(error, "settings file " + linked.string() + " is refused: folder " + (folder.Path() / "link").string() +
                         " is a symbolic link");
    // Adds the one bit and leaves the folder's other rights alone; without the add option, the
    // group's write right would be all that is left.
    std::filesystem::permissions(inner, std::filesystem::perms::group_write, std::filesystem::perm_options::add);
    EXPECT_FALSE(Settings::Load(file, &error));
    EXPECT_EQ(error, "settings file " + file.string() + " is refused: folder " + inner.string() +
                         " is writable by group or others");
}

// What this process has read through read calls so far (the kernel's count).
std::uint64_t BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    // Lines have the form "name: value", so the colon is read as part of the name.
    while (io >> name >> value) {
        if (name == "rchar:") return value;
    }
    // ADD_FAILURE lets the function go on to its return; an ASSERT cannot be used in a function
    // that returns a value.
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// Every reader loads the settings again and again (the device services at each use): an
// unchanged file is read once and shared, a rewritten one is read again.
TEST(SettingsFile, AnUnchangedFileIsReadOnceAndARewrittenOneAgain)
{
    const testsupport::TempFolder folder;
    const auto text = [](const std::string& host) {
        // Half a mebibyte of comment makes one read of the file outweigh whatever else the process
        // reads, and stays within the size limit.
        return "[server]\nhost = " + host + "\n;" + std::string(512 * 1024, 'x') + "\n";
    };
    const auto file = testsupport::WriteSettingsFile(folder.Path() / "tolvane.conf", text("first"));
    // Written long ago, as an installed file is.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

    const std::uint64_t before = BytesReadSoFar();
    for (int i = 0; i < 20; ++i) {
        std::string error;
        const auto settings = Settings::Load(file, &error);
        ASSERT_TRUE(settings) << error;
        EXPECT_EQ(settings->Get("server", "host"), "first");
    }
    // The count covers the whole process, so the bound leaves room for one further file's length.
    // Twenty separate reads would come to about 10 MiB, against a bound of about 1 MiB.
    EXPECT_LT(BytesReadSoFar() - before, 2 * text("first").size()) << "read more than once";

    // "first" and "other" are equally long, so the file's size does not give the change away; a
    // cache that compared sizes alone would still answer "first".
    testsupport::WriteSettingsFile(file, text("other"));
    std::string error;
    const auto again = Settings::Load(file, &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->Get("server", "host"), "other");
}

TEST(Settings, LibraryFolderDefaultsToTheExecutables)
{
    // Settings with nothing in them, so the library folder has no configured value and falls back
    // to the executable's own.
    const Settings none;
    EXPECT_EQ(platform::LibraryDir(none), platform::ExecutableDir());
    EXPECT_TRUE(platform::ExecutableDir().is_absolute());
}

}  // namespace
