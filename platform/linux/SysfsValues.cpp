/*
 * Cleans and validates the text of sysfs attributes and names. The parsers accept a value as a
 * whole or not at all, and expect text whose final newline AttributeText has removed, as ReadText
 * does. Failure is an empty optional or false.
 */
#include "platform/linux/SysfsValues.h"

#include <charconv>

namespace platform {
namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "1", "12": one or more digits, nothing else.
bool IsNumber(std::string_view s)
{
    if (s.empty()) return false;
    for (const char c : s) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

}  // namespace

std::string_view AttributeText(std::string_view raw)
{
    // Takes off one newline at most; the result still points into the caller's text.
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    return raw;
}

std::optional<std::string> ReadText(DeviceTree& tree, const DeviceNode& node, const std::string& name)
{
    const auto raw = tree.Attribute(node.syspath, name);
    if (!raw) return std::nullopt;
    return std::string(AttributeText(*raw));
}

std::optional<std::uint16_t> ParseHex16(std::string_view text)
{
    std::uint16_t value = 0;
    if (text.size() != 4) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // "0x1f" has four characters but parsing stops at the x, so it is refused.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> ParseDecimal(std::string_view text)
{
    std::uint64_t value = 0;
    if (!IsNumber(text)) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still overflow: 18446744073709551616 is refused.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool IsDeviceText(std::string_view text, std::size_t maxBytes)
{
    if (text.size() > maxBytes) return false;
    for (const char c : text) {
        // As a signed char, UTF-8 bytes from 0x80 up would be negative and fail the control
        // character test.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

bool IsUsbPortPath(std::string_view name)
{
    if (name.starts_with("usb")) return IsNumber(name.substr(3));
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || !IsNumber(name.substr(0, dash))) return false;
    std::string_view ports = name.substr(dash + 1);
    // "1-4.2" checks "4", then "2". "1-4." fails on the empty last port, and an interface name
    // such as "1-4:1.0" fails on "4:1".
    for (;;) {
        const std::size_t dot = ports.find('.');
        if (!IsNumber(ports.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        ports.remove_prefix(dot + 1);
    }
}

}  // namespace platform
