// The disk family's settings, from the [disk] section of the settings file:
//   default_master_password, default_user_password  the passwords of a reset drive
//   master_password_suffix                          one byte appended to every master password sent
//   formatter                                       the NTFS formatter (default /usr/sbin/mkntfs, the
//                                                   program that mkfs.ntfs links to: it is run only
//                                                   as a trust anchor reached through no link,
//                                                   platform/PathSettings.h)
#pragma once

#include <optional>
#include <string>

#include "platform/SecureBytes.h"
#include "platform/Settings.h"

namespace disk {

struct DiskSettings {
    static constexpr const char* kSection = "disk";
    static constexpr const char* kDefaultFormatter = "/usr/sbin/mkntfs";

    std::optional<platform::SecureBytes> defaultMasterPassword;
    std::optional<platform::SecureBytes> defaultUserPassword;
    std::optional<unsigned char> masterPasswordSuffix;
    std::string formatter = kDefaultFormatter;

    static DiskSettings From(const platform::Settings& settings);
    // All three password settings are there.
    bool HasPasswords() const;
};

}  // namespace disk
