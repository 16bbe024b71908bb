/*
 * Keeps one proxy configuration in a small text file whose values are known by line position
 * alone. Load and Save must therefore agree on the order of the lines, and both pass the password
 * through cipher_. Load falls back to default settings when the file cannot be read, while Save
 * prepares the whole text in memory before it touches the disk.
 */
#include "client/ProxySettingsFile.h"

#include <string>
#include <vector>

#include "client/FileUtils.h"
#include "client/HexCoding.h"
#include "platform/ReplacePrivateFile.h"
#include "platform/TrustedFile.h"

namespace {

const char* TypeName(int type)
{
    switch (type) {
    case ProxySettings::kSocks4: return "socks4";
    case ProxySettings::kSocks5: return "socks5";
    default: return "http";
    }
}

int TypeCode(const std::string& name)
{
    if (name == "socks4") return ProxySettings::kSocks4;
    if (name == "socks5") return ProxySettings::kSocks5;
    // Unknown names and an absent line also read as HTTP.
    return ProxySettings::kHttp;
}

// Lines ended by LF or CR LF; a last line without an ending counts too.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        // For a last line without an ending this is one past the size, which ends the loop.
        start = end + 1;
    }
    return lines;
}

// A break inside a value would push the later values down a line, and Load would read them as the
// wrong fields.
bool HasLineBreak(const std::string& value)
{
    return value.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

ProxySettingsFile::ProxySettingsFile(std::filesystem::path configHome, std::string_view passPhrase,
                                     RandomSource random)
    : configHome_(std::move(configHome)), cipher_(passPhrase), random_(std::move(random))
{
}

std::filesystem::path ProxySettingsFile::Path() const
{
    return configHome_.empty() ? std::filesystem::path() : configHome_ / kFolder / kFile;
}

ProxySettings ProxySettingsFile::Load() const
{
    ProxySettings settings;
    if (configHome_.empty()) return settings;
    // It holds the proxy password: a secret, refused unless it is the user's alone.
    const auto file = platform::OpenTrustedFile(Path(), platform::FileKind::kSecret, nullptr);
    const auto text = file ? file->Read(kMaxBytes, nullptr) : std::nullopt;
    if (!text) return settings;

    std::vector<std::string> lines = SplitLines(*text);
    // Short files are filled up with empty lines and longer ones cut, so the indexes 0 to 5 below
    // exist.
    lines.resize(6);
    settings.server = lines[1];
    // The server is kept even when the proxy is off, so HtmlClient can turn to it after a direct
    // connection fails.
    settings.enabled = lines[0] == "true" && !settings.server.empty();
    settings.type = TypeCode(lines[2]);
    settings.user = lines[3];
    // A password that cannot be decrypted comes back empty, and the other settings still count.
    settings.password = cipher_.Decrypt(lines[4], lines[5]);
    return settings;
}

bool ProxySettingsFile::Save(const ProxySettings& settings) const
{
    if (configHome_.empty() || HasLineBreak(settings.server) || HasLineBreak(settings.user)) return false;
    ProxyPasswordCipher::Iv iv{};
    unsigned char tag[8];
    // The vector is drawn anew for each save: under CBC, reusing it with the same key would reveal
    // passwords that begin alike. The tag only serves the temporary file's name.
    if (!random_(iv.data(), iv.size()) || !random_(tag, sizeof tag)) return false;
    const std::string text = std::string(settings.enabled ? "true" : "false") + "\r\n" + settings.server + "\r\n" +
                             TypeName(settings.type) + "\r\n" + settings.user + "\r\n" +
                             cipher_.Encrypt(settings.password.View(), iv) + "\r\n" +
                             coso::HexEncode(iv.data(), iv.size()) + "\r\n";

    if (coso::CreateDirectoryRecursive(configHome_, false) != 0) return false;
    // Eight random bytes give 16 hex digits, so two saves at the same time do not meet on one
    // temporary name.
    const std::string temporary = std::string(".") + kFile + "." + coso::HexEncode(tag, sizeof tag);
    return platform::ReplacePrivateFile(configHome_ / kFolder, kFile, text, temporary);
}
