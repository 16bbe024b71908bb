#include "emulator/f5104/F5104State.h"

#include <climits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "emulator/Hex.h"
#include "emulator/ReplaceFile.h"
#include "emulator/flash/JsonState.h"

namespace emulator::f5104 {
namespace {

using nlohmann::json;

std::optional<Digest> DigestOf(const json& page, const char* key)
{
    if (page.at(key).is_null()) return std::nullopt;
    const Bytes b = flash::HexField(page, key);
    if (b.size() != Digest().size()) throw std::runtime_error(std::string("bad ") + key);
    Digest d{};
    std::copy(b.begin(), b.end(), d.begin());
    return d;
}

json DigestJson(const std::optional<Digest>& d)
{
    return d ? json(ToHex(*d)) : json(nullptr);
}

F5104State Parse(const json& j)
{
    F5104State s;
    for (const auto& [number, p] : j.at("pages").items()) {
        const unsigned long n = std::stoul(number);
        if (n > UINT16_MAX) throw std::runtime_error("bad page " + number);
        ProtectedPage page;
        page.write = DigestOf(p, "write");
        page.read = DigestOf(p, "read");
        page.failed = static_cast<unsigned>(flash::CountOf(p.at("failed"), "failed count of page " + number, UINT_MAX));
        page.data = flash::HexField(p, "data");
        if (!page.data.empty() && page.data.size() != 512) throw std::runtime_error("bad data of page " + number);
        if (!page.Unused()) s.pages[static_cast<std::uint16_t>(n)] = std::move(page);
    }
    for (const json& p : j.at("parameters")) s.parameters.insert(static_cast<std::uint8_t>(flash::CountOf(p, "parameter", UINT8_MAX)));
    // Files of earlier runs have no sizes.
    const json sizes = j.value("passwordSectors", json::object());
    for (const auto& [partition, sectors] : sizes.items()) {
        const unsigned long n = std::stoul(partition);
        if (n > UINT8_MAX) throw std::runtime_error("bad partition " + partition);
        s.passwordSectors[static_cast<std::uint8_t>(n)] =
            static_cast<std::uint32_t>(flash::CountOf(sectors, "sectors of partition " + partition, UINT32_MAX));
    }
    return s;
}

json Serialise(const F5104State& s)
{
    json j = {{"pages", json::object()}, {"parameters", s.parameters}, {"passwordSectors", json::object()}};
    for (const auto& [partition, sectors] : s.passwordSectors) j["passwordSectors"][std::to_string(partition)] = sectors;
    for (const auto& [number, p] : s.pages) {
        if (p.Unused()) continue;
        j["pages"][std::to_string(number)] = PageJson(p);
    }
    return j;
}

}  // namespace

json PageJson(const ProtectedPage& p)
{
    return {{"write", DigestJson(p.write)}, {"read", DigestJson(p.read)}, {"failed", p.failed}, {"data", ToHex(p.data)}};
}

std::optional<F5104State> LoadF5104State(const std::filesystem::path& file, std::string* error)
{
    return flash::LoadJsonState<F5104State>(file, Parse, "a 5104 state file", error);
}

bool SaveF5104State(const F5104State& state, const std::filesystem::path& file)
{
    return ReplaceFile(file, Serialise(state).dump(1));
}

}  // namespace emulator::f5104
