#include "emulator/flash/services/ServicesConfig.h"

#include <stdexcept>

#include "emulator/Hex.h"
#include "emulator/ParseNumber.h"

namespace emulator::flash {
namespace {

using nlohmann::json;

[[noreturn]] void Refuse(const std::string& why)
{
    throw std::runtime_error(why);
}

// A number, or a text in decimal or hex, up to max.
std::optional<std::uint64_t> Number(const json& model, const char* key, std::uint64_t max)
{
    const auto it = model.find(key);
    if (it == model.end()) return std::nullopt;
    std::optional<std::uint64_t> v;
    if (it->is_number_unsigned()) v = it->get<std::uint64_t>();
    if (it->is_string()) v = ParseNumber(it->get<std::string>());
    if (!v || *v > max) Refuse(std::string(key) + ": not a number up to " + std::to_string(max));
    return v;
}

template <typename T>
void Take(const json& model, const char* key, std::uint64_t min, std::uint64_t max, T& out)
{
    if (const auto v = Number(model, key, max)) {
        if (*v < min) Refuse(std::string(key) + ": below " + std::to_string(min));
        out = static_cast<T>(*v);
    }
}

bool Flag(const json& model, const char* key, bool fallback)
{
    const auto it = model.find(key);
    if (it == model.end()) return fallback;
    if (!it->is_boolean()) Refuse(std::string(key) + ": not true or false");
    return it->get<bool>();
}

Bytes Text(const std::string& s)
{
    return {s.begin(), s.end()};
}

// The bank's hex, else the setting's, else the fallback.
Bytes HexValue(const json& model, const char* key, const std::optional<std::string>& setting, std::size_t max,
               Bytes fallback)
{
    std::optional<Bytes> bytes;
    if (model.contains(key)) {
        bytes = model[key].is_string() ? ParseHex(model[key].get<std::string>()) : std::nullopt;
        if (!bytes) Refuse(std::string(key) + ": not hex");
    } else if (setting) {
        bytes = ParseHex(*setting);
        if (!bytes) Refuse(std::string(key) + ": its setting is not hex");
    }
    if (bytes && bytes->size() > max) Refuse(std::string(key) + ": more than " + std::to_string(max) + " bytes");
    return bytes ? *bytes : fallback;
}

ServicesConfig Read(const json& model, const platform::Settings& settings)
{
    ServicesConfig c;
    if (const auto id = Number(model, "controllerId", 0xFFFF)) c.controllerId = static_cast<std::uint16_t>(*id);
    Take(model, "firmwareType", 0, 0xFFFF, c.firmwareType);
    Take(model, "geometry", 0, 0xFF, c.geometry);
    Take(model, "firmwareClass", 0, 0xFF, c.firmwareClass);
    c.flashInfo = HexValue(model, "flashInfo", std::nullopt, 512, {});
    Take(model, "maxAttempts", 1, 255, c.maxAttempts);
    Take(model, "sessionSlots", 0, 4, c.sessionSlots);
    Take(model, "accessUnit", 1, 64, c.accessUnit);
    Take(model, "unitSize", 1, 1u << 16, c.unitSize);
    Take(model, "cdAccessUnit", 4, 64, c.cdAccessUnit);
    if (c.cdAccessUnit % 4 != 0) Refuse("cdAccessUnit: not whole 2048-byte blocks");
    if (const auto s = Number(model, "cdAreaSectors", std::uint64_t{1} << 32)) c.cdAreaSectors = *s;
    c.cdUpdate = Flag(model, "cdUpdate", c.cdUpdate);
    if (model.contains("factoryPassword")) {
        if (!model["factoryPassword"].is_string()) Refuse("factoryPassword: not a text");
        c.factoryPassword = Text(model["factoryPassword"].get<std::string>());
    } else {
        c.factoryPassword = Text(settings.Get("sdk", "factory_disk_password", "00000000"));
    }
    if (c.factoryPassword.empty() || c.factoryPassword.size() > 136) Refuse("factoryPassword: 1 to 136 bytes");
    c.builtinPassword =
        HexValue(model, "builtinPassword", settings.Get("sdk", "builtin_personal_password"), 512, Bytes(512, 0));
    Take(model, "controllerKey", 1, 9, c.controllerKey);
    Take(model, "lockState", 0, 1, c.lockState);
    c.cdLocked = Flag(model, "cdLocked", c.cdLocked);
    Take(model, "protectedPages", 0, 0xFFFF, c.protectedPages);
    return c;
}

}  // namespace

std::optional<ServicesConfig> ReadServicesConfig(const nlohmann::json& model, const platform::Settings& settings,
                                                 std::string* error)
{
    try {
        return Read(model, settings);
    } catch (const std::exception& e) {
        if (error) *error = std::string("secure flash model: ") + e.what();
        return std::nullopt;
    }
}

}  // namespace emulator::flash
