/*
 * Checks how settings text becomes the client's options. Each test parses a small text and passes
 * the result to FromSettings, which returns either the options or nothing together with an error
 * text that is compared word for word. The process environment and files in a temporary folder
 * also feed the result, so tests set the variables they depend on and write the CA file
 * themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>

#include "client/ClientOptions.h"
#include "tests/client/ClientTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using clienttest::ScopedVariable;

// A text that does not parse is recorded as a failure, and empty settings are returned so that the
// calling test can go on.
platform::Settings Parse(const std::string& text)
{
    std::string error;
    auto settings = platform::Settings::Parse(text, &error);
    EXPECT_TRUE(settings) << error;
    return settings.value_or(platform::Settings{});
}

// Only the text is compared, so the body need not be a complete certificate.
constexpr const char* kCertificates = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

void WriteFile(const std::filesystem::path& file, const std::string& text, unsigned mode)
{
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the mode changes. chmod sets the mode exactly, whatever the umask is.
    std::ofstream(file, std::ios::binary) << text;
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
}

TEST(ClientOptions, TakesTheServerAndProxySettings)
{
    ScopedVariable xdg("XDG_CONFIG_HOME", "/x/config");
    const testsupport::TempFolder folder;
    const auto ca = folder.Path() / "ca.pem";
    WriteFile(ca, kCertificates, 0644);
    std::string error;
    const auto options = ClientOptions::FromSettings(
        Parse("[server]\nhost = ovms.example\nport = 8443\nca_file = " + ca.string() +
              "\nconnect_to = a:1:b:2\n[proxy]\npass_phrase = phrase\n"),
        &error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->host, "ovms.example");
    EXPECT_EQ(options->port, 8443);
    EXPECT_EQ(options->caFile, ca);
    EXPECT_EQ(options->caCertificates, kCertificates);
    EXPECT_EQ(options->connectTo, "a:1:b:2");
    EXPECT_EQ(options->proxyPassPhrase.View(), "phrase");
    EXPECT_EQ(options->configHome, "/x/config");
}

TEST(ClientOptions, TheConfigurationFolderFollowsXdg)
{
    const auto settings = Parse("[server]\nhost = h\n[proxy]\npass_phrase = p\n");
    std::string error;
    {
        // A relative XDG_CONFIG_HOME is passed over and HOME with /.config is used instead.
        ScopedVariable xdg("XDG_CONFIG_HOME", "relative/is/ignored");
        ScopedVariable home("HOME", "/home/op");
        EXPECT_EQ(ClientOptions::FromSettings(settings, &error)->configHome, "/home/op/.config");
        // No port is set in this text, so the default is used.
        EXPECT_EQ(ClientOptions::FromSettings(settings, &error)->port, 443);
    }
    ScopedVariable xdg("XDG_CONFIG_HOME", nullptr);
    ScopedVariable home("HOME", nullptr);
    EXPECT_TRUE(ClientOptions::FromSettings(settings, &error)->configHome.empty());  // then no settings file
}

TEST(ClientOptions, MissingOrBadSettingsAreNamed)
{
    // Port 0 is out of range and 443x has a character left after the number; both give the same
    // message.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"[proxy]\npass_phrase = p\n", "[server] host is not set"},
        {"[server]\nhost = h\n", "[proxy] pass_phrase is not set"},
        {"[server]\nhost = h\nport = 0\n[proxy]\npass_phrase = p\n", "[server] port is not a port number"},
        {"[server]\nhost = h\nport = 443x\n[proxy]\npass_phrase = p\n", "[server] port is not a port number"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ClientOptions::FromSettings(Parse(c.text), &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// The CA file decides which server is trusted: it is read at start, and only from a file
// nobody else could have written, which is a plain file of bounded size (a FIFO would hang
// the client, /dev/zero feed it without end); a refusal names the file.
TEST(ClientOptions, TheCaFileIsTakenOnlyAsATrustedFile)
{
    const testsupport::TempFolder folder;
    const auto ca = folder.Path() / "ca.pem";
    const auto chmodded = [](unsigned mode) {
        return [mode](const std::filesystem::path& f) { return chmod(f.c_str(), mode) == 0; };
    };
    const struct {
        const char* name;
        std::function<bool(const std::filesystem::path&)> make;  // from a good 0644 file; false: skip
        std::string fault;
        std::filesystem::path fixed;  // instead of the file made, when set
    } cases[] = {
        {"readable by all", chmodded(0644), "", {}},
        {"group writable", chmodded(0664), "is writable by group or others: chmod go-w <file>", {}},
        {"writable by all", chmodded(0666), "is writable by group or others: chmod go-w <file>", {}},
        {"another user's",
         [](const auto& f) { return geteuid() == 0 && chown(f.c_str(), 12345, static_cast<gid_t>(-1)) == 0; },
         "is owned by uid 12345, neither root nor the running user: chown root <file>", {}},
        {"in a folder open to all", [&](const auto&) { return chmod(folder.Path().c_str(), 0777) == 0; },
         "is refused: folder " + folder.Path().string() + " is writable by group or others", {}},
        {"a FIFO", [](const auto& f) { return std::filesystem::remove(f) && mkfifo(f.c_str(), 0644) == 0; },
         "is a FIFO, not a regular file", {}},
        {"over the bound",
         [](const auto& f) {
             std::ofstream(f, std::ios::binary) << std::string(ClientOptions::kMaxCaFileBytes + 1, 'x');
             return true;
         },
         "is larger than 1048576 bytes", {}},
        {"empty", [](const auto& f) { return std::ofstream(f, std::ios::trunc).good(); }, "is empty", {}},
        {"/dev/zero", nullptr, "is a character device, not a regular file", "/dev/zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(ca, kCertificates, 0644);
        const std::filesystem::path file = c.fixed.empty() ? ca : c.fixed;
        // A row with a fixed path has no make function, and calling an empty std::function throws,
        // so the path is tested first. Changing the owner works only for root; other users skip
        // that row.
        if (c.fixed.empty() && !c.make(file)) {
            std::cout << "skipped: this user cannot make a CA file " << c.name << "\n";
            continue;
        }
        std::string error;
        const auto options = ClientOptions::FromSettings(
            Parse("[server]\nhost = h\nca_file = " + file.string() + "\n[proxy]\npass_phrase = p\n"), &error);
        std::string fault = c.fault;
        if (const auto at = fault.find("<file>"); at != std::string::npos) fault.replace(at, 6, file.string());
        if (fault.empty()) {
            ASSERT_TRUE(options) << error;
            EXPECT_EQ(options->caCertificates, kCertificates);
        } else {
            EXPECT_FALSE(options);
            EXPECT_EQ(error, "[server] ca_file: " + file.string() + " " + fault);
        }
        // Undoes the row's changes. A folder left open to all would make later rows fail for the
        // wrong reason, and a FIFO left in place would block the next WriteFile, which would wait
        // for a reader.
        chmod(folder.Path().c_str(), 0700);
        std::filesystem::remove(ca);
    }
}

}  // namespace
