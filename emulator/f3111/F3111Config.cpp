/*
 * Builds the drives' configuration from the bank's JSON and the shared settings, the bank's value
 * going first. ReadF3111Config fills defaults into a copy of the model, then reads the two
 * passwords and the page count from the original. The first bad value ends the reading with a
 * message in *error and no configuration.
 */
#include "emulator/f3111/F3111Config.h"

#include <fstream>
#include <iterator>

#include "emulator/Hex.h"

namespace emulator::f3111 {
namespace {

constexpr std::size_t kManufacturerBytes = 64;

// The result is false in every case, so a check can end with "|| Fail(...)"; error may be null.
bool Fail(std::string* error, const std::string& why)
{
    if (error) *error = "f3111 model: " + why;
    return false;
}

// The bank's hex under `key`; nothing when it is not there, false when it is not hex.
bool BankHex(const nlohmann::json& model, const char* key, std::optional<Bytes>& out, std::string* error)
{
    // Expects out to be empty on entry: a value that is not a string leaves it untouched and is
    // then reported as not hex.
    if (!model.contains(key)) return true;
    if (model[key].is_string()) out = ParseHex(model[key].get<std::string>());
    return out.has_value() || Fail(error, std::string(key) + ": not hex");
}

std::optional<Bytes> ReadWhole(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // An empty file is no read error; it gives empty bytes, which the length check in
    // ReadManufacturer refuses.
    return in.bad() ? std::nullopt : std::optional<Bytes>(std::move(bytes));
}

bool ReadManufacturer(const nlohmann::json& model, const platform::Settings& settings, F3111Config& c,
                      std::string* error)
{
    if (!BankHex(model, "manufacturerPassword", c.manufacturer, error)) return false;
    if (!c.manufacturer) {
        const auto file = settings.Get("emulator", "f3111_manufacturer_password");
        // Having no source at all is allowed: manufacturer stays unset and DrivesOwnDomains gives
        // domain 130 no accounts.
        if (!file) return true;
        c.manufacturer = ReadWhole(*file);
        if (!c.manufacturer) return Fail(error, *file + ": cannot be read");
    }
    // Holds for both sources. DrivesOwnDomains relies on it when it takes the first 8 bytes.
    return c.manufacturer->size() == kManufacturerBytes ||
           Fail(error, "the manufacturer password is not " + std::to_string(kManufacturerBytes) + " bytes");
}

}  // namespace

std::optional<F3111Config> ReadF3111Config(const nlohmann::json& model, const platform::Settings& settings,
                                           std::string* error)
{
    F3111Config c;
    // A model that is not an object counts as empty, so fill can add keys to it.
    c.model = model.is_object() ? model : nlohmann::json::object();
    const auto fill = [&](const char* key, const nlohmann::json& value) {
        // A key the bank has is kept whatever its value, even one that is wrong for its use.
        if (!c.model.contains(key)) c.model[key] = value;
    };
    fill("commandSet", "u32");
    fill("firmwareType", 0xFF0Du);
    fill("layoutCode", 21u);
    fill("hiddenSectors", 64u);
    if (const auto digits = settings.Get("f3111", "factory_disk_password")) fill("factoryPassword", *digits);
    if (const auto builtin = settings.Get("f3111", "builtin_personal_password")) fill("builtinPassword", *builtin);

    std::optional<Bytes> personal;
    if (!BankHex(model, "masterPersonalPassword", personal, error)) return std::nullopt;
    if (!personal) {
        const auto text = settings.Get("f3111", "default_master_personal_password");
        if (text) personal = Bytes(text->begin(), text->end());
    }
    c.masterPersonal = personal.value_or(Bytes{});
    if (c.masterPersonal.size() > 512) {
        Fail(error, "the master personal password is longer than 512 bytes");
        return std::nullopt;
    }
    if (!ReadManufacturer(model, settings, c, error)) return std::nullopt;
    if (model.contains("userHiddenDomainPages")) {
        const auto& pages = model["userHiddenDomainPages"];
        // The type test comes first, so negative numbers, fractions and strings are refused before
        // get is called. The range is 1 to 4294967295, which makes the narrowing below exact.
        if (!pages.is_number_unsigned() || pages.get<std::uint64_t>() == 0 || pages.get<std::uint64_t>() > UINT32_MAX) {
            Fail(error, "userHiddenDomainPages: not a page count");
            return std::nullopt;
        }
        c.userHiddenPages = pages.get<std::uint32_t>();
    }
    return c;
}

}  // namespace emulator::f3111
