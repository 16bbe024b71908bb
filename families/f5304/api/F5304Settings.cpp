/*
 * Loads the section's values into one F5304Settings, or stops at the first bad one with a message
 * in *error. Short values come straight from the settings text, longer secrets through secret
 * files, and the tap mask is parsed as a number. A caller therefore gets either a complete set or
 * nothing. error is written without a null test, so it must point at a string.
 */
#include "families/f5304/api/F5304Settings.h"

#include <algorithm>
#include <cstring>

#include "platform/PathSettings.h"

namespace f5304 {
namespace {

std::string Named(const char* key) { return std::string("[f5304] ") + key; }

// The length must match exactly; nothing is trimmed or padded here. The plain string is wiped on
// both paths, since a value of the wrong length may still hold most of a password.
std::optional<platform::SecureBytes> Text(const platform::Settings& settings, const char* key, std::size_t length,
                                          std::string* error)
{
    std::optional<std::string> value = settings.Get(F5304Settings::kSection, key);
    if (!value || value->size() != length) {
        *error = Named(key) + (value ? " is not " + std::to_string(length) + " bytes long" : " is not set");
        if (value) platform::SecureWipe(value->data(), value->size());
        return std::nullopt;
    }
    platform::SecureBytes bytes(length);
    std::copy_n(value->data(), length, bytes.data());
    platform::SecureWipe(value->data(), value->size());
    return bytes;
}

// A secret file (platform/PathSettings.h) of exactly `length` bytes.
std::optional<platform::SecureBytes> File(const platform::Settings& settings, const char* key, std::size_t length,
                                          std::string* error)
{
    return platform::ReadSettingFile(settings, F5304Settings::kSection, key, length, platform::Length::kExactly,
                                     error);
}

std::optional<std::uint32_t> Taps(const platform::Settings& settings, std::string* error)
{
    const std::optional<std::string> text = settings.Get(F5304Settings::kSection, "frame_taps");
    std::uint64_t value = 0;
    bool ok = text.has_value() && !text->empty();
    if (ok) {
        // A bare "0x" is too short to count as hex, so it is read as decimal and refused at the x.
        const bool hex = text->size() > 2 && (*text)[0] == '0' && ((*text)[1] == 'x' || (*text)[1] == 'X');
        const std::string digits = hex ? text->substr(2) : *text;
        for (const char c : digits) {
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            // The range is tested before each step, so value is at most 0xFFFFFFFF * 16 + 15
            // afterwards and cannot wrap 64 bits. 4294967296 gets through the loop and is refused
            // by the check after it.
            ok = ok && digit >= 0 && value <= 0xFFFFFFFFu;
            if (ok) value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        }
        ok = ok && !digits.empty() && value <= 0xFFFFFFFFu && (value & 0x80000000u) != 0;
    }
    if (!ok) {
        *error = Named("frame_taps") + (text ? " is not a 32-bit number with bit 31 set" : " is not set");
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<F5304Settings> F5304Settings::From(const platform::Settings& settings, std::string* error)
{
    F5304Settings s;
    auto hidden = Text(settings, "hidden_area_password", kPasswordLength, error);
    if (!hidden) return std::nullopt;
    auto device = Text(settings, "default_device_password", kPasswordLength, error);
    if (!device) return std::nullopt;
    auto cdKey = File(settings, "cd_key", 3 * kKeyPartLength, error);
    if (!cdKey) return std::nullopt;
    auto blob = File(settings, "auth_key_blob", kBlobLength, error);
    if (!blob) return std::nullopt;
    auto blobKey = File(settings, "auth_key_blob_key", kBlobKeyLength, error);
    if (!blobKey) return std::nullopt;
    auto check = Text(settings, "auth_key_check", kCheckLength - 1, error);
    if (!check) return std::nullopt;
    const auto taps = Taps(settings, error);
    if (!taps) return std::nullopt;
    std::string why;
    s.deviceModuli = services::ReadControllerKeys(settings, kSection, "device_moduli", &why);
    // Only an unreadable list stops the load; an unset one is accepted, and its state stays in
    // deviceModuli.
    if (s.deviceModuli.state == services::ControllerKeyPins::State::kUnreadable) {
        *error = why;
        return std::nullopt;
    }
    s.hiddenAreaPassword = std::move(*hidden);
    s.defaultDevicePassword = std::move(*device);
    // File() fixed the length at 3 * 64 = 192, so part i is bytes 64i to 64i + 63: e, at i = 1, is
    // 64 to 127.
    for (std::size_t i = 0; i < s.cdKey.size(); ++i) {
        const auto first = cdKey->begin() + static_cast<std::ptrdiff_t>(i * kKeyPartLength);
        s.cdKey[i].assign(first, first + kKeyPartLength);
    }
    s.authKeyBlob = std::move(*blob);
    s.authKeyBlobKey = std::move(*blobKey);
    // Copies 11 bytes into a zeroed array of 12, so the last byte stays as the terminator.
    std::memcpy(s.authKeyCheck.data(), check->data(), check->size());
    s.frameTaps = *taps;
    return s;
}

}  // namespace f5304
