/*
 * Reads the service settings and turns their text into checked binary values. Value opens the
 * settings anew for each lookup, and HexBytes does the strict parsing that the tag, the test
 * number and the key list share. Malformed text is refused whole, never used in part.
 * ControllerKeys wraps ReadControllerKeys, which takes its settings and key name from the caller,
 * and passes on the reason when the list is unreadable.
 */
#include "sdk/services/ServiceSettings.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include "frame/DWLogger.h"
#include "platform/PathSettings.h"

namespace services {
namespace {

constexpr const char* kSection = "sdk";

// Returns -1 for a character that is no hex digit, which HexBytes takes as a refusal.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Trimmed(const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Gives nothing both when the settings cannot be read and when the key is absent; callers cannot
// tell the two apart.
std::optional<std::string> Value(const char* key)
{
    const auto settings = CurrentSettings();
    if (!settings) return std::nullopt;
    return settings->Get(kSection, key);
}

}  // namespace

std::optional<platform::Settings> CurrentSettings()
{
    return platform::Settings::FromEnvironment(nullptr);
}

std::optional<std::vector<std::uint8_t>> HexBytes(const std::string& text, std::size_t length)
{
    // The exact length is checked first, which keeps the pair indexes below in range. With length
    // 2, "0aFF" gives 0x0A, 0xFF.
    if (text.size() != 2 * length) return std::nullopt;
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return bytes;
}

std::optional<std::array<std::uint8_t, 4>> SessionLabelTag()
{
    const auto text = Value("session_label_tag");
    const auto bytes = text ? HexBytes(*text, 4) : std::nullopt;
    if (!bytes) return std::nullopt;
    std::array<std::uint8_t, 4> tag{};
    std::copy(bytes->begin(), bytes->end(), tag.begin());
    return tag;
}

std::optional<std::array<std::uint8_t, 64>> PairCheckNumber()
{
    const auto text = Value("ff03_pair_check");
    std::array<std::uint8_t, 64> number{};
    if (!text) {
        number[32] = 0xFF;
        return number;
    }
    const auto bytes = HexBytes(*text, 64);
    if (!bytes) return std::nullopt;
    std::copy(bytes->begin(), bytes->end(), number.begin());
    bool zero = true;
    for (const std::uint8_t b : number) zero = zero && b == 0;
    // Byte 63 is the most significant, so its top bit is worth 2^511; a number with it set is
    // refused.
    if (zero || (number[63] & 0x80) != 0) return std::nullopt;
    return number;
}

ControllerKeyPins ReadControllerKeys(const platform::Settings& settings, const char* section, const char* key,
                                     std::string* why)
{
    using State = ControllerKeyPins::State;
    bool unset = false;
    const auto text =
        platform::ReadSettingFile(settings, section, key, kMaxControllerKeyBytes, platform::Length::kAtMost, why, &unset);
    // The unset flag separates a key nobody configured from a file that was named but could not be
    // used.
    if (!text) return ControllerKeyPins{unset ? State::kUnset : State::kUnreadable, {}};
    ControllerKeyPins pins{State::kListed, {}};
    std::istringstream lines(std::string(text->begin(), text->end()));
    for (std::string line; std::getline(lines, line);) {
        // Trimming also removes the carriage return that a CRLF file leaves at the end of each
        // line.
        line = Trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        const auto bigEndian = HexBytes(line, 64);
        if (!bigEndian) {
            if (why) *why = std::string("[") + section + "] " + key + ": " + *settings.Get(section, key) +
                            " holds a line that is no 64-byte number";
            // One bad line discards the moduli already collected, so a damaged list is never taken
            // for a shorter valid one.
            return ControllerKeyPins{State::kUnreadable, {}};
        }
        std::array<std::uint8_t, 64> modulus{};
        // The first hex pair of a line is the most significant byte and lands at index 63.
        for (std::size_t i = 0; i < 64; ++i) modulus[i] = (*bigEndian)[63 - i];
        pins.moduli.push_back(modulus);
    }
    return pins;
}

ControllerKeyPins ControllerKeys()
{
    const auto settings = CurrentSettings();
    if (!settings) return ControllerKeyPins{ControllerKeyPins::State::kUnreadable, {}};
    std::string why;
    ControllerKeyPins pins = ReadControllerKeys(*settings, kSection, "ff03_controller_keys", &why);
    // An unset list is not a fault and is not reported.
    if (pins.state == ControllerKeyPins::State::kUnreadable) ReportSettingFault(why);
    return pins;
}

void ReportSettingFault(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    DWLog(line);
}

}  // namespace services
