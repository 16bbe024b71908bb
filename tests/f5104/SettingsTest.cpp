// The built-in values: both passwords exactly 7 bytes, the key record exactly 192 bytes
// split into n, e and d; anything else is refused with the key named.
#include "families/f5104/F5104Settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>

#include "tests/support/TempFolder.h"

namespace {

using f5104::F5104Settings;

// GoogleTest builds a new fixture for each test, so every test has a folder of its own. Within one
// test, each call of With rewrites the same record.bin.
class SettingsTest : public ::testing::Test {
protected:
    // An empty password leaves its key unset instead of storing an empty value. The record is
    // written with any size asked for, so that wrong sizes can be tried too.
    platform::Settings With(const std::string& hidden, const std::string& user, std::size_t recordSize)
    {
        platform::Settings s;
        if (!hidden.empty()) s.Set("f5104", "hidden_area_password", hidden);
        if (!user.empty()) s.Set("f5104", "default_user_password", user);
        const auto path = folder_.Path() / "record.bin";
        std::string record;
        // Each block of 64 bytes has its own value: bytes 0 to 63 are 1, 64 to 127 are 2 and 128
        // to 191 are 3. Parts split at the wrong place or swapped would therefore show.
        for (std::size_t i = 0; i < recordSize; ++i) record += static_cast<char>(i / 64 + 1);
        // The temporary stream closes at the end of this statement, so the record is complete on
        // disk before it is loaded.
        std::ofstream(path, std::ios::binary) << record;
        // The mode is set outright because the one given at creation depends on the umask, and a
        // record readable by the group would be refused.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        s.Set("f5104", "cdrom_key", path.string());
        return s;
    }

    testsupport::TempFolder folder_;
};

TEST_F(SettingsTest, ValidValuesAreLoadedWithTheKeySplitInThree)
{
    std::string error;
    const auto s = F5104Settings::From(With("hiddenp", "userpas", 192), &error);
    // The assertion ends the test here on failure, before the empty result is dereferenced below.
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
    // Each row breaks one value only: "hidden" has 6 bytes and "userpass" has 8. A record that is
    // too short and one that is too long get different messages, hence both 191 and 193.
    const Row rows[] = {
        {"", "userpas", 192, "[f5104] hidden_area_password is not set"},
        {"hidden", "userpas", 192, "[f5104] hidden_area_password is not 7 bytes long"},
        {"hiddenp", "userpass", 192, "[f5104] default_user_password is not 7 bytes long"},
        {"hiddenp", "userpas", 191, "[f5104] cdrom_key: " + file + " is not 192 bytes long"},
        {"hiddenp", "userpas", 193, "[f5104] cdrom_key: " + file + " is larger than 192 bytes"},
    };
    for (const Row& row : rows) {
        std::string error;
        EXPECT_FALSE(F5104Settings::From(With(row.hidden, row.user, row.record), &error));
        EXPECT_EQ(error, row.error);
    }
    // With sets cdrom_key in every case, so settings without it are built by hand.
    platform::Settings noKey;
    noKey.Set("f5104", "hidden_area_password", "hiddenp");
    noKey.Set("f5104", "default_user_password", "userpas");
    std::string error;
    EXPECT_FALSE(F5104Settings::From(noKey, &error));
    EXPECT_EQ(error, "[f5104] cdrom_key is not set");
}

// The key file holds the CD-ROM partition's private key: it is taken only as a trusted file
// nobody else may read, its group neither, and what is no plain file of the record's size is refused at once
// (a FIFO would block the reader, /dev/zero feed it without end), naming the file.
TEST_F(SettingsTest, TheKeyFileIsTakenOnlyAsAPrivateTrustedFile)
{
    const auto folder = folder_.Path();
    // The returned lambda copies the mode, since the parameter of the outer one is gone by the
    // time a case runs.
    const auto chmodded = [](unsigned mode) {
        return [mode](const std::filesystem::path& f) { return chmod(f.c_str(), mode) == 0; };
    };
    const struct {
        const char* name;
        std::function<bool(const std::filesystem::path&)> make;  // from the good record; false: skip
        std::string fault;
        std::filesystem::path fixed;  // instead of the record, when set
    } cases[] = {
        {"private", chmodded(0600), "", {}},
        {"group readable", chmodded(0640), "is readable by group or others: chmod 600 <file>", {}},
        {"readable by others", chmodded(0604), "is readable by group or others: chmod 600 <file>", {}},
        {"group writable", chmodded(0620), "is writable by group or others: chmod 600 <file>", {}},
        {"another user's",
         [](const auto& f) { return geteuid() == 0 && chown(f.c_str(), 12345, static_cast<gid_t>(-1)) == 0; },
         "is owned by uid 12345, neither root nor the running user: chown root <file>", {}},
        {"a FIFO",
         [](const auto& f) { return std::filesystem::remove(f) && mkfifo(f.c_str(), 0600) == 0; },
         "is a FIFO, not a regular file", {}},
        {"a link", [&](const auto& f) {
             // The good record is moved aside with its mode intact, so the link is the only reason
             // for the refusal.
             std::filesystem::rename(f, folder / "elsewhere.bin");
             std::filesystem::create_symlink(folder / "elsewhere.bin", f);
             return true;
         },
         "is a symbolic link, not a regular file", {}},
        {"in a folder others may write", [&](const auto&) { return chmod(folder.c_str(), 0777) == 0; },
         "is refused: folder " + folder.string() + " is writable by group or others", {}},
        {"/dev/zero", nullptr, "is a character device, not a regular file", "/dev/zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is written afresh for each case, so whatever the previous one did to it does
        // not carry over.
        auto settings = With("hiddenp", "userpas", 192);
        const std::filesystem::path file = c.fixed.empty() ? folder / "record.bin" : c.fixed;
        // The test for a fixed path comes first, because the /dev/zero case has no make function
        // and calling an empty std::function throws.
        if (c.fixed.empty() && !c.make(file)) {
            // Changing the owner needs root, so under an ordinary user that case ends here with
            // its record unchanged.
            std::cout << "skipped: this user cannot make a key file " << c.name << "\n";
            continue;
        }
        settings.Set("f5104", "cdrom_key", file.string());
        std::string error;
        const auto loaded = F5104Settings::From(settings, &error);
        std::string fault = c.fault;
        if (const auto at = fault.find("<file>"); at != std::string::npos) fault.replace(at, 6, file.string());
        if (fault.empty()) {
            EXPECT_TRUE(loaded) << error;
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(error, "[f5104] cdrom_key: " + file.string() + " " + fault);
        }
        // The folder has to be private again before the next case, or its file would be refused
        // because of the folder.
        chmod(folder.c_str(), 0700);
        // A leftover FIFO would block the next With when it opens the path for writing. For the
        // link case this removes only the link, so its target is removed separately; removing a
        // missing file is no error.
        std::filesystem::remove(folder / "record.bin");
        std::filesystem::remove(folder / "elsewhere.bin");
    }
}

}  // namespace
