// The family's built-in values, from the [f3111] section of the settings file:
//   factory_disk_password             8 ASCII digits: the disk password a drive is delivered with
//   default_master_personal_password  13 bytes: user 0's personal password
//   default_user_personal_password    11 bytes: user 1's personal password
//   builtin_personal_password         1024 hex digits: the 512 bytes of the built-in user 255
//   hidden_domain_password            13 bytes: the disk password of the hidden domain
// Every library that works on the same drives must use the same values.
#pragma once

#include <optional>
#include <string>

#include "platform/SecureBytes.h"
#include "platform/Settings.h"

namespace f3111 {

struct FamilySettings {
    static constexpr const char* kSection = "f3111";
    static constexpr std::size_t kFactoryLength = 8;
    static constexpr std::size_t kMasterPersonalLength = 13;
    static constexpr std::size_t kUserPersonalLength = 11;
    static constexpr std::size_t kBuiltinLength = 512;
    static constexpr std::size_t kHiddenDomainLength = 13;

    platform::SecureBytes factoryDiskPassword;
    platform::SecureBytes defaultMasterPersonalPassword;
    platform::SecureBytes defaultUserPersonalPassword;
    platform::SecureBytes builtinPersonalPassword;
    platform::SecureBytes hiddenDomainPassword;

    // All five values, or nothing with *error naming the first key that is missing or
    // does not have its form.
    static std::optional<FamilySettings> From(const platform::Settings& settings, std::string* error);
    // The same from the settings file (TOLVANE_CONF).
    static std::optional<FamilySettings> FromEnvironment(std::string* error);
};

// The factory disk password alone, from the settings file at each call (the SDK's copy).
std::optional<platform::SecureBytes> FactoryDiskPassword();

}  // namespace f3111
