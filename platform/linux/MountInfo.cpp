/*
 * Turns the text of a mountinfo table into entries and looks up a device's mount points in them.
 * ReadMountInfo loads the file and hands it to ParseMountInfo, which cuts it into lines, and
 * ParseLine splits and checks each one. The string views in between point into the caller's text;
 * the entries own their strings and may outlive it. The two lookups then work on the finished
 * table without touching the file.
 */
#include "platform/linux/MountInfo.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

namespace platform {
namespace {

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        // Without a further blank, find gives npos and min ends the field at the line's end. Two
        // blanks in a row make end equal at, so no empty field is stored.
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

// The kernel writes blank, tab, newline and backslash in paths as \ooo.
std::string Unescaped(std::string_view field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
            IsOctal(field[i + 3])) {
            // "\040" gives 0 << 6 | 4 << 3 | 0 = 32, a blank.
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::optional<unsigned> Number(std::string_view text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first unfit character, so "8x" is refused by the end check and a
    // number too large for unsigned by the error code.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw": the fields
// before " - " are fixed in number up to the optional ones, the three after it follow.
std::optional<MountEntry> ParseLine(std::string_view line)
{
    const auto fields = Fields(line);
    // Fields 0 to 5 are fixed, so the dash is at index 6 at the earliest. In the example above
    // "master:1" is at 6 and the dash at 7.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    // Also catches a line without a dash, where separator has run to the end.
    if (separator + 2 >= fields.size()) return std::nullopt;
    const std::string_view device = fields[2];
    const std::size_t colon = device.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto major = Number(device.substr(0, colon));
    const auto minor = Number(device.substr(colon + 1));
    if (!major || !minor) return std::nullopt;
    MountEntry entry;
    entry.major = *major;
    entry.minor = *minor;
    entry.root = Unescaped(fields[3]);
    entry.mountPoint = Unescaped(fields[4]);
    return entry;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountEntry> table;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (auto entry = ParseLine(text.substr(at, end - at))) table.push_back(std::move(*entry));
        at = end + 1;
    }
    return table;
}

std::vector<MountEntry> ReadMountInfo(const std::filesystem::path& file)
{
    // A file that does not open puts no characters into text, and the table comes out empty.
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return ParseMountInfo(text.str());
}

std::vector<std::string> MountPointsOf(const std::vector<MountEntry>& table, unsigned major, unsigned minor)
{
    std::vector<std::string> points;
    for (const MountEntry& e : table) {
        if (e.major == major && e.minor == minor) points.push_back(e.mountPoint);
    }
    return points;
}

std::string RootMountPointOf(const std::vector<MountEntry>& table, unsigned major, unsigned minor)
{
    for (const MountEntry& e : table) {
        // A bind mount of a folder has that folder as root, not "/", and is passed over.
        if (e.major == major && e.minor == minor && e.root == "/") return e.mountPoint;
    }
    return {};
}

}  // namespace platform
