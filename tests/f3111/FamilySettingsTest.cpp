/*
 * Checks how the five f3111 settings become byte values: From yields them when all are present and
 * well shaped, and otherwise returns an empty result with an error that names the key. Complete
 * builds a valid set, and the refusal tests start from it and spoil a single value, so the error
 * must point to that key.
 */
#include "families/f3111/FamilySettings.h"

#include <gtest/gtest.h>

#include <string>

namespace f3111 {
namespace {

// Two hex digits make one byte, so these 1024 digits become 512 bytes of 0xAA.
const std::string kBuiltin(1024, 'a');

platform::Settings Complete()
{
    platform::Settings s;
    s.Set("f3111", "factory_disk_password", "12345678");
    s.Set("f3111", "default_master_personal_password", "Master0123456");
    s.Set("f3111", "default_user_personal_password", "User0123456");
    s.Set("f3111", "builtin_personal_password", kBuiltin);
    s.Set("f3111", "hidden_domain_password", "Hidden0123456");
    return s;
}

TEST(FamilySettings, TakesTheFiveValuesAsBytes)
{
    std::string error;
    const auto values = FamilySettings::From(Complete(), &error);
    ASSERT_TRUE(values) << error;
    EXPECT_EQ(std::string(values->factoryDiskPassword.begin(), values->factoryDiskPassword.end()), "12345678");
    EXPECT_EQ(values->defaultMasterPersonalPassword.size(), 13u);
    EXPECT_EQ(values->defaultUserPersonalPassword.size(), 11u);
    ASSERT_EQ(values->builtinPersonalPassword.size(), 512u);
    EXPECT_EQ(values->builtinPersonalPassword[0], 0xAA);
    EXPECT_EQ(values->builtinPersonalPassword[511], 0xAA);
    EXPECT_EQ(std::string(values->hiddenDomainPassword.begin(), values->hiddenDomainPassword.end()), "Hidden0123456");
}

TEST(FamilySettings, RefusesAMissingOrMisshapenValueNamingItsKey)
{
    struct Case {
        const char* key;
        const char* value;  // null: the key removed
    };
    // Several values miss the valid shape only narrowly: seven digits instead of eight, a letter
    // in the last place, or 12 characters where the valid master password has 13 and the user
    // password 11.
    const Case cases[] = {
        {"factory_disk_password", nullptr},
        {"factory_disk_password", "1234567"},
        {"factory_disk_password", "1234567a"},
        {"default_master_personal_password", "Master012345"},
        {"default_user_personal_password", "User01234567"},
        {"builtin_personal_password", "abcd"},
        {"builtin_personal_password", nullptr},
        {"hidden_domain_password", ""},
    };
    for (const Case& c : cases) {
        platform::Settings s = Complete();
        if (c.value != nullptr) {
            // The case relies on a second Set replacing the valid value stored by Complete.
            s.Set("f3111", c.key, c.value);
        } else {
            // Settings has no removal: rebuild without the key.
            platform::Settings without;
            for (const char* key : {"factory_disk_password", "default_master_personal_password",
                                    "default_user_personal_password", "builtin_personal_password",
                                    "hidden_domain_password"}) {
                // Get can be dereferenced here because Complete has set each key in the list.
                if (std::string(key) != c.key) without.Set("f3111", key, *s.Get("f3111", key));
            }
            s = without;
        }
        std::string error;
        EXPECT_FALSE(FamilySettings::From(s, &error)) << c.key;
        EXPECT_NE(error.find(std::string("[f3111] ") + c.key), std::string::npos) << error;
    }
}

TEST(FamilySettings, BuiltinPasswordTakesHexDigitsOnly)
{
    platform::Settings s = Complete();
    // The length stays at 1024, so the final g is the only ground for refusal.
    s.Set("f3111", "builtin_personal_password", std::string(1023, '0') + "g");
    std::string error;
    EXPECT_FALSE(FamilySettings::From(s, &error));
    EXPECT_NE(error.find("builtin_personal_password"), std::string::npos);
}

}  // namespace
}  // namespace f3111
