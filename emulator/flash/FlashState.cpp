#include "emulator/flash/FlashState.h"

#include <nlohmann/json.hpp>

#include "emulator/Hex.h"
#include "emulator/ParseNumber.h"
#include "emulator/ReplaceFile.h"
#include "emulator/flash/FlashConfig.h"
#include "emulator/flash/JsonState.h"

namespace emulator::flash {
namespace {

using nlohmann::json;

FlashState Parse(const json& j)
{
    FlashState s;
    for (const auto& [name, hex] : j.at("pages").items()) {
        const auto bytes = ParseHex(hex.get<std::string>());
        if (!bytes || bytes->size() != 528) throw std::runtime_error("bad page " + name);
        s.pages[name] = *bytes;
    }
    // The page commands answer every page.
    for (const char* name : kPageNames) {
        if (!s.pages.count(name)) throw std::runtime_error(std::string("no page ") + name);
    }
    const auto table = PartitionTable::From(HexField(j, "table"));
    const auto applied = PartitionTable::From(HexField(j, "applied"));
    if (!table || !applied || table->Count() > PartitionTable::kEntries || applied->Count() > PartitionTable::kEntries) {
        throw std::runtime_error("bad partition table");
    }
    s.table = *table;
    s.applied = *applied;
    s.scrambled = HexField(j, "scrambled");
    if (s.scrambled.size() != 508) throw std::runtime_error("bad scrambled block");
    for (const auto& [address, hex] : j.at("memory").items()) {
        const auto a = ParseNumber(address);
        const auto bytes = ParseHex(hex.get<std::string>());
        if (!a || *a > 0xFFFF || !bytes) throw std::runtime_error("bad memory block " + address);
        s.memory[static_cast<std::uint16_t>(*a)] = *bytes;
    }
    s.lastStatus = static_cast<std::uint16_t>(CountOf(j.at("lastStatus"), "lastStatus", 0xFFFF));
    s.lastSubCommand = static_cast<std::uint16_t>(CountOf(j.at("lastSubCommand"), "lastSubCommand", 0xFFFF));
    for (const json& partition : j.at("passwordSet")) {
        s.passwordSet.insert(static_cast<std::uint8_t>(CountOf(partition, "passwordSet", 0xFF)));
    }
    s.flashSectors = CountOf(j.at("flashSectors"), "flashSectors", UINT64_MAX);
    return s;
}

}  // namespace

std::optional<FlashState> LoadFlashState(const std::filesystem::path& file, std::string* error)
{
    return LoadJsonState<FlashState>(file, Parse, "a flash drive's state", error);
}

bool SaveFlashState(const FlashState& s, const std::filesystem::path& file)
{
    json j;
    j["pages"] = json::object();
    for (const auto& [name, bytes] : s.pages) j["pages"][name] = ToHex(bytes);
    j["table"] = ToHex(s.table.Bytes());
    j["applied"] = ToHex(s.applied.Bytes());
    j["scrambled"] = ToHex(s.scrambled);
    j["memory"] = json::object();
    for (const auto& [address, bytes] : s.memory) j["memory"][std::to_string(address)] = ToHex(bytes);
    j["lastStatus"] = s.lastStatus;
    j["lastSubCommand"] = s.lastSubCommand;
    j["passwordSet"] = s.passwordSet;
    j["flashSectors"] = s.flashSectors;
    return ReplaceFile(file, j.dump());
}

}  // namespace emulator::flash
