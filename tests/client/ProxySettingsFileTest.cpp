/*
 * Checks the proxy settings file from both sides: what Save writes, and what Load makes of files
 * written by hand, damaged or planted in its place. Each test has its own home folder and a file
 * object with a fixed pass phrase. The encryption is also compared with the openssl command line
 * in both directions, so an error shared by Save and Load would still show. Further tests cover
 * failed saves, simultaneous readers and writers, file modes and symbolic links.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "client/ProxySettingsFile.h"
#include "tests/client/ClientTestSupport.h"
#include "tests/support/LargestAllocation.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr const char* kPhrase = "Test-Phrase";

std::string ReadText(const std::filesystem::path& file)
{
    // Binary mode, so that line ends and non-ASCII bytes are compared exactly as stored.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// As the client itself writes it: private to its owner.
void WriteText(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    testsupport::WriteSettingsFile(file, text);
}

// Splits at each ending. An ending at the very end adds no empty line, so "a\r\nb\r\n" gives two
// lines, while an empty line in the middle is kept.
std::vector<std::string> Lines(const std::string& text, const std::string& ending)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const auto end = text.find(ending, start);
        // Without a further ending, end is npos; the count is then larger than the rest of the
        // text, and substr stops at its end.
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + ending.size();
    }
    return lines;
}

std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    // Takes two digits at a time and leaves out a single last one; stoi throws if a pair does not
    // start with a hex digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string ToHex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // The loop variable is unsigned because a negative char would index before the digits. Byte
    // 0xE9 gives digits[14] and digits[9], so "e9".
    for (const unsigned char b : bytes) hex += {digits[b >> 4], digits[b & 15]};
    return hex;
}

// The plain text as the format fixes it: UTF-16LE, a zero unit, zero bytes to a whole block.
std::string PlainText(const std::string& password)
{
    std::string text;
    // Each character is a Latin-1 byte, whose UTF-16LE form is that byte followed by zero.
    for (const char c : password) text += {c, '\0'};
    text += std::string(2, '\0');
    // Rounds up to a multiple of 16. "pw" has 4 bytes and 2 for the terminator, and (6 + 15) / 16
    // * 16 gives 16; a length that is already a multiple stays as it is.
    text.resize((text.size() + 15) / 16 * 16, '\0');
    return text;
}

// The key by the openssl CLI: SHA-256 of the pass phrase in UTF-16LE.
std::string KeyHexByOpenSsl(const std::string& phrase)
{
    // The phrase stands between single quotes in the shell command, so it must not contain one
    // itself. The option -v makes od print repeated rows in full instead of shortening them to a
    // star.
    const auto hex = clienttest::Shell("printf '%s' '" + phrase +
                                       "' | iconv -f LATIN1 -t UTF-16LE | openssl dgst -sha256 -binary"
                                       " | od -An -tx1 -v | tr -d ' \\n'");
    return hex.value_or("");
}

class ProxySettingsFileTest : public ::testing::Test {
protected:
    // Declared before file_, which is built from its path.
    testsupport::TempFolder home_;
    ProxySettingsFile file_{home_.Path(), kPhrase};
};

using clienttest::Proxy;

void ExpectSame(const ProxySettings& a, const ProxySettings& b)
{
    EXPECT_EQ(a.enabled, b.enabled);
    EXPECT_EQ(a.server, b.server);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.user, b.user);
    EXPECT_EQ(a.password.View(), b.password.View());
}

TEST_F(ProxySettingsFileTest, WhatIsSavedLoadsAgain)
{
    const ProxySettings cases[] = {
        Proxy(true, "proxy.example:3128", ProxySettings::kHttp, "alice", "s3cret"),
        Proxy(true, "socks.example:1080", ProxySettings::kSocks5, "", ""),
        Proxy(true, "socks.example:1080", ProxySettings::kSocks4, "bob", std::string(300, 'x')),  // beyond 255
        Proxy(false, "", ProxySettings::kHttp, "", ""),
        Proxy(true, "h\xE9te:8080", ProxySettings::kHttp, "us\xE9r", "p\xE4ss"),
    };
    // All cases go to the same file, so each save also has to replace the one before it
    // completely. The 300 character password followed by an empty one would show any remains.
    for (const ProxySettings& proxy : cases) {
        SCOPED_TRACE(proxy.server);
        ASSERT_TRUE(file_.Save(proxy));
        ExpectSame(file_.Load(), proxy);
    }
}

TEST_F(ProxySettingsFileTest, SixLinesEndedByCrLfInPrivateFiles)
{
    ASSERT_TRUE(file_.Save(Proxy(true, "proxy:3128", ProxySettings::kSocks5, "alice", "")));
    const std::string text = ReadText(file_.Path());
    // The last line is ended as well; Lines alone would not show a missing ending there.
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
    const auto lines = Lines(text, "\r\n");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "true");
    EXPECT_EQ(lines[1], "proxy:3128");
    EXPECT_EQ(lines[2], "socks5");
    EXPECT_EQ(lines[3], "alice");
    EXPECT_EQ(lines[4].size(), 32u);  // an empty password is one block
    // The vector has 16 bytes, so 32 digits.
    EXPECT_EQ(lines[5].size(), 32u);
    EXPECT_EQ(file_.Path(), home_.Path() / "OVDT1" / "htmlclient.ini");

    struct stat info {};
    ASSERT_EQ(stat(file_.Path().c_str(), &info), 0);
    // The mask removes the file type bits and leaves the permissions. The file holds the password,
    // so only the owner may read or write it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(file_.Path().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file_.Path().parent_path()), {}), 1);  // no temporary left
}

TEST_F(ProxySettingsFileTest, ReadsTheLinesAsTheFormatSays)
{
    // Saved first to get a cipher text and vector that belong to this pass phrase. The rows reuse
    // them, so a missing password comes from the layout of a row and not from the encryption.
    ASSERT_TRUE(file_.Save(Proxy(true, "p:1", ProxySettings::kHttp, "u", "pw")));
    const auto saved = Lines(ReadText(file_.Path()), "\r\n");
    const std::string password = saved[4] + "\n" + saved[5] + "\n";
    const struct {
        const char* what;
        std::string text;
        bool enabled;
        std::string server;
        // In these rows 0 is http, 1 is socks4 and 2 is socks5. Text that is none of the known
        // names, such as "SOCKS5" in capitals, is read as 0.
        int type;
        std::string password;
    } cases[] = {
        {"line ends without CR", "true\nproxy:8080\nhttp\nu\n" + password, true, "proxy:8080", 0, "pw"},
        {"no line end at the end", "true\r\nproxy:8080\r\nsocks4\r\nu\r\n" + saved[4] + "\r\n" + saved[5], true,
         "proxy:8080", 1, "pw"},
        {"True is not true", "True\nproxy:8080\nhttp\nu\n" + password, false, "proxy:8080", 0, "pw"},
        {"an empty server is no proxy", "true\n\nhttp\nu\n" + password, false, "", 0, "pw"},
        {"the type is compared exactly", "true\nproxy:8080\nSOCKS5\nu\n" + password, true, "proxy:8080", 0, "pw"},
        {"only four lines", "true\nproxy:8080\nsocks5\nu\n", true, "proxy:8080", 2, ""},
        {"a bad vector gives no password", "true\nproxy:8080\nhttp\nu\n" + saved[4] + "\n" + saved[5] + "0\n", true,
         "proxy:8080", 0, ""},
        {"an empty file", "", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(file_.Path(), c.text);
        const ProxySettings loaded = file_.Load();
        // Being enabled takes both an exact "true" and a server: the row with "true" and an empty
        // server loads as off.
        EXPECT_EQ(loaded.enabled, c.enabled);
        EXPECT_EQ(loaded.server, c.server);
        EXPECT_EQ(loaded.type, c.type);
        EXPECT_EQ(loaded.password.View(), c.password);
    }
}

// Read before the first request, so whatever stands there must neither hang the client nor
// fill its memory: only a regular file of at most 1 MiB, the user's alone, is read.
TEST_F(ProxySettingsFileTest, OnlyARegularFileWithinTheBoundIsRead)
{
    const std::string lines = "true\r\nproxy.example:3128\r\nhttp\r\n";
    // Exactly kMaxBytes long, the largest size still read. The filling falls into the fourth line,
    // so the first three stay valid and show whether the file was read.
    const std::string whole = lines + std::string(ProxySettingsFile::kMaxBytes - lines.size(), 'x');
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        bool read;
    } cases[] = {
        {"1 MiB", [&](const auto& f) { WriteText(f, whole); }, true},
        {"a byte more", [&](const auto& f) { WriteText(f, whole + "x"); }, false},
        {"50 MiB", [&](const auto& f) { WriteText(f, lines + std::string(50 << 20, 'x')); }, false},
        {"a FIFO", [](const auto& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, false},
        {"a directory", [](const auto& f) { std::filesystem::create_directory(f); }, false},
        // It holds the proxy password: a file others may read is no file of the user's.
        {"readable by others", [&](const auto& f) {
             // Size and content are those of the first row, which is read, so the added permission
             // alone decides.
             WriteText(f, whole);
             std::filesystem::permissions(f, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(file_.Path().parent_path());
        // Clears what the last case left there. A FIFO or a directory could not simply be
        // overwritten by the next one.
        std::filesystem::remove_all(file_.Path());
        c.make(file_.Path());
        ProxySettings loaded;
        // Records the largest single allocation made while loading. Reading a FIFO that nobody
        // writes to would block here, so coming back at all is part of the test.
        const auto largest = testsupport::LargestAllocation([&] { loaded = file_.Load(); });
        EXPECT_EQ(loaded.enabled, c.read);
        EXPECT_EQ(loaded.server, c.read ? "proxy.example:3128" : "");
        // Leaves room for a buffer somewhat larger than the limit, but not for the 50 MiB file:
        // its size must be refused before memory is set aside for it.
        EXPECT_LT(largest.value_or(0), 2 * ProxySettingsFile::kMaxBytes);
    }
}

TEST_F(ProxySettingsFileTest, NoFileOrNoFolderIsNoProxy)
{
    EXPECT_FALSE(file_.Load().enabled);
    // An empty home path means there is no folder to use. Load then reports no proxy and Save
    // reports failure, without falling back to another place.
    const ProxySettingsFile nowhere({}, kPhrase);
    EXPECT_FALSE(nowhere.Load().enabled);
    EXPECT_FALSE(nowhere.Save(Proxy(true, "p:1", 0, "", "")));
}

TEST_F(ProxySettingsFileTest, AFailedSaveLeavesTheOldFile)
{
    ASSERT_TRUE(file_.Save(Proxy(true, "old:1", ProxySettings::kHttp, "u", "pw")));
    const std::string before = ReadText(file_.Path());

    // A line break inside a value would shift the lines after it: "false" would be read as the
    // type. Save therefore refuses such a value as a whole.
    EXPECT_FALSE(file_.Save(Proxy(true, "new:1\r\nfalse", ProxySettings::kHttp, "u", "pw")));
    EXPECT_FALSE(file_.Save(Proxy(true, "new:1", ProxySettings::kHttp, "u\nv", "pw")));
    // The third argument replaces the source of random bytes. When it fails there is no fresh
    // vector, and the password must not be written without one.
    const ProxySettingsFile noRandom(home_.Path(), kPhrase, [](void*, std::size_t) { return false; });
    EXPECT_FALSE(noRandom.Save(Proxy(true, "new:1", ProxySettings::kHttp, "u", "pw")));

    EXPECT_EQ(ReadText(file_.Path()), before);
    // The folder still holds just the old file, so the failed attempts left no temporary one
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file_.Path().parent_path()), {}), 1);
}

TEST_F(ProxySettingsFileTest, AReaderNeverSeesAHalfWrittenFile)
{
    const ProxySettings a = Proxy(true, "first.example:3128", ProxySettings::kHttp, "alice", "one");
    const ProxySettings b = Proxy(false, "", ProxySettings::kHttp, "", "");
    ASSERT_TRUE(file_.Save(a));
    const auto writer = [this](const ProxySettings& settings) {
        // Each save has to succeed even while the other thread is saving to the same path.
        for (int i = 0; i < 100; ++i) EXPECT_TRUE(file_.Save(settings));
    };
    // std::thread copies its arguments unless they are wrapped. Passing references is fine here
    // because both settings outlive the joins below.
    std::thread first(writer, std::cref(a));
    std::thread second(writer, std::cref(b));
    for (int i = 0; i < 200; ++i) {
        const ProxySettings seen = file_.Load();
        // The server tells which of the two settings was read, and the password must then belong
        // to the same one. An empty server with a password, or "first.example:3128" without its
        // own, would be a mixture or a part of a file.
        ASSERT_TRUE(seen.server == a.server ? seen.password == a.password : seen.server == b.server && seen.password.Empty());
    }
    first.join();
    second.join();
}

TEST_F(ProxySettingsFileTest, LinksAreNeverFollowed)
{
    testsupport::TempFolder elsewhere;
    const auto target = elsewhere.Path() / "target.ini";
    // Saved with the same phrase and enabled, so this file would load as an active proxy if the
    // link to it were followed.
    ASSERT_TRUE(ProxySettingsFile(elsewhere.Path(), kPhrase).Save(Proxy(true, "p:1", 0, "", "")));
    std::filesystem::rename(elsewhere.Path() / "OVDT1" / "htmlclient.ini", target);
    const std::string targetText = ReadText(target);

    // A link in place of the file: not read, and replaced itself when saving.
    std::filesystem::create_directories(file_.Path().parent_path());
    std::filesystem::create_symlink(target, file_.Path());
    EXPECT_FALSE(file_.Load().enabled);
    // Saving puts a new regular file where the link was, and the comparison below shows that the
    // link's target kept its content.
    ASSERT_TRUE(file_.Save(Proxy(false, "", 0, "", "")));
    EXPECT_FALSE(std::filesystem::is_symlink(file_.Path()));
    EXPECT_EQ(ReadText(target), targetText);

    // A link in place of the folder: nothing read or written through it.
    testsupport::TempFolder other;
    std::filesystem::create_symlink(elsewhere.Path(), other.Path() / "OVDT1");
    const ProxySettingsFile linked(other.Path(), kPhrase);
    EXPECT_FALSE(linked.Save(Proxy(true, "p:2", 0, "", "")));
    // This is where a save through the linked folder would have put its file.
    EXPECT_FALSE(std::filesystem::exists(elsewhere.Path() / "htmlclient.ini"));
}

TEST_F(ProxySettingsFileTest, TheOpenSslCliDecryptsWhatIsSaved)
{
    const std::string password = "Pr0xy p\xE4ss w0rd!";
    ASSERT_TRUE(file_.Save(Proxy(true, "p:1", 0, "u", password)));
    const auto lines = Lines(ReadText(file_.Path()), "\r\n");
    const std::string key = KeyHexByOpenSsl(kPhrase);
    // 64 digits are the 32 bytes of an AES-256 key. An empty string from a failed command is
    // stopped here.
    ASSERT_EQ(key.size(), 64u);

    const auto cipher = FromHex(lines[4]);
    const auto cipherFile = home_.Path() / "cipher.bin";
    // The stream is closed at the end of the statement, so openssl finds the complete file.
    std::ofstream(cipherFile, std::ios::binary).write(reinterpret_cast<const char*>(cipher.data()), cipher.size());
    // With -nopad openssl returns the terminator and the zero bytes as well, so the comparison
    // covers the padding and not only the password.
    const auto plain = clienttest::Shell("openssl enc -d -aes-256-cbc -nopad -K " + key + " -iv " + lines[5] +
                                         " -in " + cipherFile.string());
    ASSERT_TRUE(plain);
    // Compared as hex so that a failure message stays readable in spite of the zero bytes.
    EXPECT_EQ(ToHex(*plain), ToHex(PlainText(password)));
}

TEST_F(ProxySettingsFileTest, AFileMadeWithTheOpenSslCliIsRead)
{
    const std::string password = "written-by-hand-0123456789";
    const std::string iv = "f0e1d2c3b4a5968778695a4b3c2d1e0f";
    const auto plainFile = home_.Path() / "plain.bin";
    // Written from a std::string, so its zero bytes do not end the output early.
    std::ofstream(plainFile, std::ios::binary) << PlainText(password);
    const auto cipher = clienttest::Shell("openssl enc -aes-256-cbc -nopad -K " + KeyHexByOpenSsl(kPhrase) + " -iv " + iv +
                                          " -in " + plainFile.string());
    ASSERT_TRUE(cipher);
    // The six lines in their fixed order: enabled, server, type, user, encrypted password and
    // vector. The vector must be the one given to openssl above, or the first block would decrypt
    // to something else.
    WriteText(file_.Path(), "true\r\nproxy.example:3128\r\nhttp\r\nalice\r\n" + ToHex(*cipher) + "\r\n" + iv + "\r\n");

    ExpectSame(file_.Load(), Proxy(true, "proxy.example:3128", ProxySettings::kHttp, "alice", password));
}

}  // namespace
