// The implementation's settings file (INI): sections, "key = value" lines,
// comments starting with ';' or '#'. Every path the program uses is a setting.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace platform {

class Settings {
public:
    static constexpr const char* kDefaultPath = "/etc/tolvane/tolvane.conf";
    static constexpr const char* kPathVariable = "TOLVANE_CONF";
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

    Settings() = default;

    // Reads the file, which names the libraries the program loads and holds its secrets, so
    // it is trusted only as a regular file of at most kMaxFileBytes, owned by root or the
    // running user, with no bit for group or others (a secret, platform/TrustedFile.h), in
    // folders as trusted, reached through no link. On
    // failure returns nothing and says why in *error, one line that names the file (and the
    // fix, where a command mends it). An unchanged file is read once and then shared.
    static std::optional<Settings> Load(const std::filesystem::path& file, std::string* error);
    static std::optional<Settings> Parse(const std::string& text, std::string* error);
    // The file TOLVANE_CONF names, else the default path. A missing default file
    // gives empty settings; a missing named file is an error.
    static std::optional<Settings> FromEnvironment(std::string* error);

    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    std::string Get(const std::string& section, const std::string& key, const std::string& fallback) const;
    // A whole decimal number in [min, max]; otherwise nothing.
    std::optional<long> GetInt(const std::string& section, const std::string& key, long min, long max) const;

    void Set(const std::string& section, const std::string& key, const std::string& value);

private:
    static std::optional<Settings> Load(const std::filesystem::path& file, std::string* error, bool* missing);

    std::map<std::string, std::map<std::string, std::string>> sections_;
};

}  // namespace platform
