/*
 * Reads the disk section into a DiskSettings, passing the password values through wiping memory. A
 * missing value stays an empty optional, which HasPasswords later tests.
 */
#include "families/disk/DiskSettings.h"

namespace disk {
namespace {

// The setting's bytes in a wiping block; the transient copy is wiped too.
std::optional<platform::SecureBytes> Secret(const platform::Settings& settings, const char* key)
{
    std::optional<std::string> value = settings.Get(DiskSettings::kSection, key);
    if (!value) return std::nullopt;
    platform::SecureBytes bytes(value->begin(), value->end());
    // The copy into bytes has to come first, since this clears the source.
    platform::SecureWipe(value->data(), value->size());
    return bytes;
}

}  // namespace

DiskSettings DiskSettings::From(const platform::Settings& settings)
{
    DiskSettings s;
    s.defaultMasterPassword = Secret(settings, "default_master_password");
    s.defaultUserPassword = Secret(settings, "default_user_password");
    // A suffix of two or more bytes is treated as not set, so HasPasswords then returns false.
    if (auto suffix = Secret(settings, "master_password_suffix"); suffix && suffix->size() == 1) {
        s.masterPasswordSuffix = suffix->front();
    }
    s.formatter = settings.Get(kSection, "formatter", kDefaultFormatter);
    return s;
}

bool DiskSettings::HasPasswords() const
{
    // Tests presence, not content or length.
    return defaultMasterPassword && defaultUserPassword && masterPasswordSuffix;
}

}  // namespace disk
