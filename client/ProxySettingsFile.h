// "htmlclient.ini" in the folder "OVDT1" of the user's configuration folder: six
// lines (enabled "true"/"false", server, type "http"/"socks4"/"socks5", user, the
// encrypted password in hex, its initialisation vector in hex). Lines are written
// with CR LF; LF alone is accepted when read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "client/ProxyPasswordCipher.h"
#include "client/ProxySettings.h"
#include "platform/SecureRandom.h"

class ProxySettingsFile {
public:
    using RandomSource = std::function<bool(void*, std::size_t)>;

    static constexpr const char* kFolder = "OVDT1";
    static constexpr const char* kFile = "htmlclient.ini";
    static constexpr std::size_t kMaxBytes = 1024 * 1024;

    // An empty configHome means there is no file: nothing is read or written.
    ProxySettingsFile(std::filesystem::path configHome, std::string_view passPhrase,
                      RandomSource random = platform::SecureRandom);

    std::filesystem::path Path() const;

    // The stored proxy; a missing or unreadable file, one that is not a secret the
    // platform trusts (platform/TrustedFile.h: no regular file, reached through a link,
    // in a folder or of a mode that lets another user in) or holds more than kMaxBytes
    // gives no proxy. The proxy is enabled only for the first line "true" and a server
    // that is not empty.
    ProxySettings Load() const;
    // Replaces the file as a whole (a temporary file renamed over it), so a reader
    // sees the old or the new one. Writes nothing and returns false when a value
    // holds a line break, the random source fails or the folder is not usable;
    // folder and file are made private to the user and never followed as links.
    bool Save(const ProxySettings& settings) const;

private:
    std::filesystem::path configHome_;
    ProxyPasswordCipher cipher_;
    RandomSource random_;
};
