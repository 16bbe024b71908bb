/*
 * Reads the family's secret values from the settings and checks their form before handing them
 * out. Each value passes through one of two readers, one for plain bytes and one for hex digits,
 * which copy it into wiped storage and clear the text it came from. The first value that is
 * missing or malformed ends the reading, so a caller gets a full set or nothing. Error texts name
 * the section and key but not the value.
 */
#include "families/f3111/FamilySettings.h"

#include <algorithm>

#include "sdk/services/ServiceSettings.h"

namespace f3111 {
namespace {

using Secret = std::optional<platform::SecureBytes>;

// Writes the message and returns the empty result, so that a reader can fail in one statement. A
// null error pointer is allowed.
Secret Missing(const char* key, const char* form, std::string* error)
{
    if (error != nullptr) *error = std::string("[") + FamilySettings::kSection + "] " + key + ": " + form;
    return std::nullopt;
}

// The value as it stands, of exactly `length` bytes, each passing `accepted`.
template <class Accepted>
Secret Bytes(const platform::Settings& settings, const char* key, std::size_t length, const char* form,
             Accepted accepted, std::string* error)
{
    std::optional<std::string> value = settings.Get(FamilySettings::kSection, key);
    if (!value) return Missing(key, "missing", error);
    // The length is compared first; a value of the wrong size is refused without looking at its
    // characters.
    const bool fits = value->size() == length && std::all_of(value->begin(), value->end(), accepted);
    platform::SecureBytes bytes(value->begin(), value->end());
    // Wiped before the result of the check is used, so a refused value does not stay in memory
    // either.
    platform::SecureWipe(value->data(), value->size());
    if (!fits) return Missing(key, form, error);
    return bytes;
}

// 2 × length hex digits as length bytes; the texts on the way are wiped.
Secret HexBytes(const platform::Settings& settings, const char* key, std::size_t length, std::string* error)
{
    std::optional<std::string> value = settings.Get(FamilySettings::kSection, key);
    if (!value) return Missing(key, "missing", error);
    std::optional<std::vector<std::uint8_t>> bytes = services::HexBytes(*value, length);
    platform::SecureWipe(value->data(), value->size());
    // The text holds for length 512, that is 2 × 512 = 1024 digits; another length would need
    // another text.
    if (!bytes) return Missing(key, "expected 1024 hex digits", error);
    platform::SecureBytes secret(bytes->begin(), bytes->end());
    platform::SecureWipe(bytes->data(), bytes->size());
    return secret;
}

Secret Factory(const platform::Settings& settings, std::string* error)
{
    return Bytes(settings, "factory_disk_password", FamilySettings::kFactoryLength, "expected 8 digits",
                 [](char c) { return c >= '0' && c <= '9'; }, error);
}

// Checks the length alone. Any byte is accepted, so these values need not be printable.
Secret Plain(const platform::Settings& settings, const char* key, std::size_t length, const char* form,
             std::string* error)
{
    return Bytes(settings, key, length, form, [](char) { return true; }, error);
}

}  // namespace

// The values are moved into the result only after all five have been read, so no half-filled set
// is returned.
std::optional<FamilySettings> FamilySettings::From(const platform::Settings& settings, std::string* error)
{
    FamilySettings s;
    Secret factory = Factory(settings, error);
    if (!factory) return std::nullopt;
    Secret master = Plain(settings, "default_master_personal_password", kMasterPersonalLength,
                          "expected 13 bytes", error);
    if (!master) return std::nullopt;
    Secret user = Plain(settings, "default_user_personal_password", kUserPersonalLength, "expected 11 bytes", error);
    if (!user) return std::nullopt;
    Secret builtin = HexBytes(settings, "builtin_personal_password", kBuiltinLength, error);
    if (!builtin) return std::nullopt;
    Secret hidden = Plain(settings, "hidden_domain_password", kHiddenDomainLength, "expected 13 bytes", error);
    if (!hidden) return std::nullopt;
    s.factoryDiskPassword = std::move(*factory);
    s.defaultMasterPersonalPassword = std::move(*master);
    s.defaultUserPersonalPassword = std::move(*user);
    s.builtinPersonalPassword = std::move(*builtin);
    s.hiddenDomainPassword = std::move(*hidden);
    return s;
}

std::optional<FamilySettings> FamilySettings::FromEnvironment(std::string* error)
{
    const std::optional<platform::Settings> settings = platform::Settings::FromEnvironment(error);
    if (!settings) return std::nullopt;
    return From(*settings, error);
}

// Reads the settings anew at each call and checks only this one key, so faults in the other four
// do not matter here. The error text is dropped; the caller sees just an empty result.
std::optional<platform::SecureBytes> FactoryDiskPassword()
{
    std::string error;
    const std::optional<platform::Settings> settings = platform::Settings::FromEnvironment(&error);
    if (!settings) return std::nullopt;
    return Factory(*settings, &error);
}

}  // namespace f3111
