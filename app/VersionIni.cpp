/*
 * Finds values in version.ini by plain text search, without splitting it into lines or sections.
 * ParseVersionIni turns the bytes into a string, cuts out three values by their keys and judges
 * success by the build number alone.
 */
#include "app/VersionIni.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tolvane {
namespace {

// As atoi: leading blanks, an optional sign, decimal digits; 0 when there are none,
// and 0 when the number does not fit an int.
int ToInt(const std::string& value)
{
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would spoil a good
    // number.
    errno = 0;
    const long number = std::strtol(value.c_str(), nullptr, 10);
    if (errno == ERANGE || number < INT_MIN || number > INT_MAX) return 0;
    return static_cast<int>(number);
}

}  // namespace

std::string GetIniValue(const std::string& text, const std::string& key)
{
    const std::size_t start = text.find(key);
    if (start == std::string::npos) return {};
    const std::size_t from = start + key.size();
    // Only CR LF ends a value; a lone line feed becomes part of it.
    const std::size_t end = text.find("\r\n", from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

bool ParseVersionIni(const std::vector<std::uint8_t>& bytes, VersionInfo& out)
{
    const std::string text(bytes.begin(), bytes.end());
    out.SpecialBuildNo = ToInt(GetIniValue(text, "SpecialBuildNo: "));
    out.Description = GetIniValue(text, "Description: ");
    out.VersionNumber = GetIniValue(text, "Version Number: ");
    // A missing key, a value without digits and one too large for an int all give 0 and so fail,
    // though the other two values are filled in regardless.
    out.ok = out.SpecialBuildNo != 0;
    return out.ok;
}

bool IsAcceptedBuildNumber(int specialBuildNo)
{
    constexpr std::array kAccepted{2, 10, 12, 14, 16, 20, 22, 24, 30, 32};
    return std::find(kAccepted.begin(), kAccepted.end(), specialBuildNo) != kAccepted.end();
}

}  // namespace tolvane
