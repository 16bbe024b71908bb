// The family's five built-in values for tests that build a wrapper directly.
#pragma once

#include <string>

#include "families/f3111/FamilySettings.h"

namespace testvalues {

inline f3111::FamilySettings Values()
{
    platform::Settings s;
    s.Set("f3111", "factory_disk_password", "12345678");
    s.Set("f3111", "default_master_personal_password", "Master0123456");
    s.Set("f3111", "default_user_personal_password", "User0123456");
    s.Set("f3111", "builtin_personal_password", std::string(1024, '0'));
    s.Set("f3111", "hidden_domain_password", "Hidden0123456");
    std::string error;
    return *f3111::FamilySettings::From(s, &error);
}

}  // namespace testvalues
