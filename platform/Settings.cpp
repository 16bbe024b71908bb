#include "platform/Settings.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

std::string Trim(const std::string& s)
{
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

}  // namespace

std::optional<Settings> Settings::Load(const std::filesystem::path& file, std::string* error)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        SetError(error, "cannot read settings file " + file.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string why;
    auto settings = Parse(text.str(), &why);
    if (!settings) SetError(error, file.string() + ": " + why);
    return settings;
}

std::optional<Settings> Settings::Parse(const std::string& text, std::string* error)
{
    Settings settings;
    std::istringstream in(text);
    std::string line;
    std::string section;
    for (int number = 1; std::getline(in, line); ++number) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) {
                SetError(error, "line " + std::to_string(number) + ": malformed section header");
                return std::nullopt;
            }
            section = Trim(line.substr(1, line.size() - 2));
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos || section.empty() || Trim(line.substr(0, equals)).empty()) {
            SetError(error, "line " + std::to_string(number) + ": expected key = value inside a section");
            return std::nullopt;
        }
        settings.Set(section, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    }
    return settings;
}

std::optional<Settings> Settings::FromEnvironment(std::string* error)
{
    const char* named = std::getenv(kPathVariable);
    if (named && *named) return Load(named, error);
    std::error_code ec;
    if (!std::filesystem::exists(kDefaultPath, ec)) return Settings{};
    return Load(kDefaultPath, error);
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
    if (ec != std::errc() || ptr != end || value < min || value > max) return std::nullopt;
    return value;
}

void Settings::Set(const std::string& section, const std::string& key, const std::string& value)
{
    sections_[section][key] = value;
}

}  // namespace platform
