#include "emulator/f5104/F5104Config.h"

#include <stdexcept>

namespace emulator::f5104 {
namespace {

using nlohmann::json;

std::uint32_t Sectors(const json& model, const char* key, std::uint32_t min, std::uint32_t fallback)
{
    const auto it = model.find(key);
    if (it == model.end()) return fallback;
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() < min || it->get<std::uint64_t>() > UINT32_MAX) {
        throw std::runtime_error(std::string(key) + ": not a sector count from " + std::to_string(min));
    }
    return it->get<std::uint32_t>();
}

}  // namespace

std::optional<F5104Config> ReadF5104Config(const json& model, std::string* error)
{
    try {
        F5104Config c;
        c.sizeUnit = Sectors(model, "sizeUnit", 1, c.sizeUnit);
        c.minDataSectors = Sectors(model, "minDataSectors", 1, c.minDataSectors);
        c.minCdSectors = Sectors(model, "minCdSectors", 1, c.minCdSectors);
        if (model.contains("u32Flag")) {
            if (!model["u32Flag"].is_boolean()) throw std::runtime_error("u32Flag: not true or false");
            c.u32Flag = model["u32Flag"].get<bool>();
        }
        if (model.contains("fixedPasswords")) {
            const json& list = model["fixedPasswords"];
            if (!list.is_array()) throw std::runtime_error("fixedPasswords: not a list");
            for (const json& p : list) {
                if (!p.is_number_unsigned() || p.get<std::uint64_t>() > 255) {
                    throw std::runtime_error("fixedPasswords: not a partition number");
                }
                c.fixedPasswords.insert(p.get<std::uint8_t>());
            }
        }
        return c;
    } catch (const std::exception& e) {
        if (error) *error = std::string("model: ") + e.what();
        return std::nullopt;
    }
}

}  // namespace emulator::f5104
