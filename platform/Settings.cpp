/*
 * Turns INI text into a map of sections, each a map of keys to values, and answers lookups from
 * it. Loading opens the file through the trust checks first, then looks in LastRead under the open
 * file's status, and reads and parses only when that misses. The checks therefore run on every
 * load, also when the settings come from memory. FromEnvironment only chooses the path and what a
 * missing file means.
 */
#include "platform/Settings.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <utility>

#include "platform/TrustedFile.h"

namespace platform {
namespace {

std::string Trim(const std::string& s)
{
    // The \r matters for files with CRLF line ends: getline splits at \n alone and leaves it on
    // the line.
    const char* blanks = " \t\r\n";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

void SetError(std::string* error, const std::string& text)
{
    if (error) *error = text;
}

// The settings of the file last read, shared by every later load of the same unchanged
// file (within this process, or within a library that carries its own copy of this code).
// A file modified within the last second is not kept: a rewrite in the same tick of the
// file system's clock could leave its status as it was.
class LastRead {
public:
    // Hands out a copy made under the lock, so a caller may Set values in its own without changing
    // the shared one.
    static std::optional<Settings> Find(const FileStatus& status)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!last_ || last_->first != status) return std::nullopt;
        return last_->second;
    }
    static void Keep(const FileStatus& status, const Settings& settings)
    {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        // A file modified at 10.0 s and loaded at 10.5 s is not kept (10.0 > 9.5); loaded at 11.2
        // s it is (10.0 <= 10.2). A modification time in the future is not kept either.
        if (std::chrono::nanoseconds(status.modifiedNs) > now - std::chrono::seconds(1)) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        // Replaces the entry before it: one file is remembered, so loads that alternate between
        // two files parse each time.
        last_.emplace(status, settings);
    }

private:
    static inline std::mutex mutex_;
    static inline std::optional<std::pair<FileStatus, Settings>> last_;
};

}  // namespace

std::optional<Settings> Settings::Load(const std::filesystem::path& file, std::string* error)
{
    return Load(file, error, nullptr);
}

std::optional<Settings> Settings::Load(const std::filesystem::path& file, std::string* error, bool* missing)
{
    const std::string name = "settings file " + file.string();
    std::string why;
    const auto opened = OpenTrustedFile(file, FileKind::kSecret, &why, missing);
    if (!opened) {
        SetError(error, name + " " + why);
        return std::nullopt;
    }
    if (auto shared = LastRead::Find(opened->Status())) return shared;
    const auto text = opened->Read(kMaxFileBytes, &why);
    if (!text) {
        SetError(error, name + " " + why);
        return std::nullopt;
    }
    auto settings = Parse(*text, &why);
    if (!settings) {
        // Parse's reasons start with "line N:", so they follow a colon; those of the open and the
        // read continue the sentence after the file's name.
        SetError(error, file.string() + ": " + why);
        return std::nullopt;
    }
    // The status dates from the opening, before the read. If the file's status changes meanwhile,
    // the next load finds no match and reads again.
    LastRead::Keep(opened->Status(), *settings);
    return settings;
}

std::optional<Settings> Settings::Parse(const std::string& text, std::string* error)
{
    Settings settings;
    std::istringstream in(text);
    std::string line;
    std::string section;
    for (int number = 1; std::getline(in, line); ++number) {
        // Every user takes a value as a C string: a NUL would cut it short unseen.
        if (line.find('\0') != std::string::npos) {
            SetError(error, "line " + std::to_string(number) + ": holds a NUL byte");
            return std::nullopt;
        }
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            // "[]" is refused for its size. "[ ]" passes but trims to an empty section, so a key
            // line under it is refused below.
            if (line.back() != ']' || line.size() < 3) {
                SetError(error, "line " + std::to_string(number) + ": malformed section header");
                return std::nullopt;
            }
            section = Trim(line.substr(1, line.size() - 2));
            continue;
        }
        // The first '=' splits the line: "a = b=c" gives the key "a" and the value "b=c". The
        // value may be empty, and a ';' after it belongs to it, as comments are recognised only at
        // a line's start.
        const auto equals = line.find('=');
        if (equals == std::string::npos || section.empty() || Trim(line.substr(0, equals)).empty()) {
            SetError(error, "line " + std::to_string(number) + ": expected key = value inside a section");
            return std::nullopt;
        }
        // A key repeated in a section takes its last value, and a section header that appears
        // twice continues the same section.
        settings.Set(section, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    }
    return settings;
}

std::optional<Settings> Settings::FromEnvironment(std::string* error)
{
    const char* named = std::getenv(kPathVariable);
    // A variable set to an empty string counts as unset.
    if (named && *named) return Load(named, error);
    bool missing = false;
    auto settings = Load(kDefaultPath, error, &missing);
    // Only absence is forgiven; a default file that exists but is refused or malformed stays an
    // error. *error has been filled even when empty settings are returned, so callers must judge
    // by the result.
    if (!settings && missing) return Settings{};
    return settings;
}

std::optional<std::string> Settings::Get(const std::string& section, const std::string& key) const
{
    const auto s = sections_.find(section);
    if (s == sections_.end()) return std::nullopt;
    const auto k = s->second.find(key);
    if (k == s->second.end()) return std::nullopt;
    return k->second;
}

std::string Settings::Get(const std::string& section, const std::string& key, const std::string& fallback) const
{
    return Get(section, key).value_or(fallback);
}

std::optional<long> Settings::GetInt(const std::string& section, const std::string& key, long min, long max) const
{
    const auto text = Get(section, key);
    if (!text || text->empty()) return std::nullopt;
    long value = 0;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, value);
    // ptr != end refuses trailing text: "12k" parses as 12 but stops at the k. A number too large
    // for long sets ec. Callers cannot tell these cases from a missing key.
    if (ec != std::errc() || ptr != end || value < min || value > max) return std::nullopt;
    return value;
}

void Settings::Set(const std::string& section, const std::string& key, const std::string& value)
{
    sections_[section][key] = value;
}

}  // namespace platform
