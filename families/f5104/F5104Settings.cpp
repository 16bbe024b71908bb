/*
 * Builds the settings from the f5104 section: two passwords of fixed length, then the CD-ROM key
 * record, which is cut into equal parts. The first value that cannot be had ends the load, and the
 * caller gets no partly filled object.
 */
#include "families/f5104/F5104Settings.h"

#include <string>

#include "platform/PathSettings.h"

namespace f5104 {
namespace {

std::optional<platform::SecureBytes> Password(const platform::Settings& settings, const char* key, std::string* error)
{
    std::optional<std::string> value = settings.Get(F5104Settings::kSection, key);
    // The length is counted in bytes and must match exactly; an empty value is reported as a wrong
    // length, not as unset. The error pointer is written unchecked, so it must not be null.
    if (!value || value->size() != F5104Settings::kPasswordLength) {
        *error = std::string("[f5104] ") + key + (value ? " is not 7 bytes long" : " is not set");
        if (value) platform::SecureWipe(value->data(), value->size());
        return std::nullopt;
    }
    platform::SecureBytes bytes(value->begin(), value->end());
    // Wiped only after the copy above is made, so the plain string does not leave the password
    // behind in freed memory.
    platform::SecureWipe(value->data(), value->size());
    return bytes;
}

// The CD-ROM partition's private key: read only as a secret file (platform/PathSettings.h),
// and only when it holds exactly the record.
std::optional<platform::SecureBytes> KeyRecord(const platform::Settings& settings, std::string* error)
{
    return platform::ReadSettingFile(settings, F5104Settings::kSection, "cdrom_key", 3 * F5104Settings::kKeyPartLength,
                                     platform::Length::kExactly, error);
}

}  // namespace

std::optional<F5104Settings> F5104Settings::From(const platform::Settings& settings, std::string* error)
{
    F5104Settings s;
    auto hidden = Password(settings, "hidden_area_password", error);
    if (!hidden) return std::nullopt;
    auto user = Password(settings, "default_user_password", error);
    if (!user) return std::nullopt;
    auto record = KeyRecord(settings, error);
    if (!record) return std::nullopt;
    s.hiddenAreaPassword = std::move(*hidden);
    s.defaultUserPassword = std::move(*user);
    for (std::size_t i = 0; i < s.cdromKey.size(); ++i) {
        // Part i starts at i * kKeyPartLength: part 2 ends at 3 * kKeyPartLength, exactly the
        // record's end.
        const auto first = record->begin() + static_cast<std::ptrdiff_t>(i * kKeyPartLength);
        s.cdromKey[i].assign(first, first + kKeyPartLength);
    }
    return s;
}

}  // namespace f5104
