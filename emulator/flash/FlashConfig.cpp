#include "emulator/flash/FlashConfig.h"

#include <algorithm>
#include <cstring>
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

Bytes HexValue(const json& value, const std::string& what, std::size_t max)
{
    if (!value.is_string()) Refuse(what + ": not a hex text");
    auto bytes = ParseHex(value.get<std::string>());
    if (!bytes) Refuse(what + ": not hex");
    if (bytes->size() > max) Refuse(what + ": more than " + std::to_string(max) + " bytes");
    return *bytes;
}

std::uint64_t Count(const json& model, const char* key, std::uint64_t max, std::uint64_t fallback)
{
    const auto it = model.find(key);
    if (it == model.end()) return fallback;
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > max) {
        Refuse(std::string(key) + ": not a count up to " + std::to_string(max));
    }
    return it->get<std::uint64_t>();
}

FlashConfig Read(const json& model)
{
    if (!model.is_object()) Refuse("the model is not an object");
    FlashConfig c;
    const std::string set = model.value("commandSet", "");
    if (set == "u32") {
        c.commandSet = CommandSet::kU32;
    } else if (set != "ff03") {
        Refuse("commandSet must be \"u32\" or \"ff03\"");
    }
    if (const auto pages = model.find("pages"); pages != model.end()) {
        if (!pages->is_object()) Refuse("pages: not an object");
        for (const auto& [name, value] : pages->items()) {
            // Bound by name again: clang 14 captures no structured binding.
            const auto named = [&key = name](const char* n) { return key == n; };
            if (std::none_of(std::begin(kPageNames), std::end(kPageNames), named)) {
                Refuse("pages: no page called " + name);
            }
            c.pages[name] = HexValue(value, "pages." + name, kPageSize);
        }
    }
    if (const auto memory = model.find("memory"); memory != model.end()) {
        if (!memory->is_object()) Refuse("memory: not an object");
        for (const auto& [address, value] : memory->items()) {
            const auto a = ParseNumber(address);
            if (!a || *a > 0xFFFF) Refuse("memory: bad address " + address);
            c.memory[static_cast<std::uint16_t>(*a)] = HexValue(value, "memory." + address, 65536);
        }
    }
    if (const auto info = model.find("domainInfo"); info != model.end()) c.domainInfo = HexValue(*info, "domainInfo", 446);
    c.hiddenSectors = Count(model, "hiddenSectors", std::uint64_t{1} << 32, c.hiddenSectors);
    c.flashSectors = Count(model, "flashSectors", std::uint64_t{1} << 40, 0);
    if (model.contains("layoutCode")) c.layoutCode = static_cast<std::uint8_t>(Count(model, "layoutCode", 255, 0));
    c.busyCommands = static_cast<unsigned>(Count(model, "busyCommands", 1u << 20, 0));
    const std::string mode = model.value("mode", "storage");
    if (mode != "storage" && mode != "hid") Refuse("mode must be \"storage\" or \"hid\"");
    c.startInHidMode = mode == "hid";
    return c;
}

}  // namespace

std::optional<FlashConfig> ReadFlashConfig(const nlohmann::json& model, std::string* error)
{
    try {
        return Read(model);
    } catch (const std::exception& e) {
        if (error) *error = std::string("flash model: ") + e.what();
        return std::nullopt;
    }
}

std::optional<std::string> PageOfTag(std::span<const std::uint8_t> tag)
{
    if (tag.size() != 4) return std::nullopt;
    if (std::all_of(tag.begin(), tag.end(), [](std::uint8_t b) { return b == 0; })) return "default";
    for (const char* name : std::span(kPageNames).subspan(1)) {
        char padded[4] = {};
        std::memcpy(padded, name, std::min<std::size_t>(std::strlen(name), 4));
        if (std::memcmp(padded, tag.data(), 4) == 0) return std::string(name);
    }
    return std::nullopt;
}

}  // namespace emulator::flash
