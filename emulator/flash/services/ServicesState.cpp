#include "emulator/flash/services/ServicesState.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "emulator/Hex.h"
#include "emulator/ReplaceFile.h"
#include "emulator/flash/JsonState.h"

namespace emulator::flash {
namespace {

using nlohmann::json;

Digest DigestOf(const json& j, const char* key)
{
    const Bytes b = HexField(j, key);
    if (b.size() != Digest().size()) throw std::runtime_error(std::string("bad ") + key);
    Digest d{};
    std::copy(b.begin(), b.end(), d.begin());
    return d;
}

std::uint8_t IndexOf(const std::string& text)
{
    const unsigned long v = std::stoul(text);
    if (v > 255) throw std::runtime_error("bad index " + text);
    return static_cast<std::uint8_t>(v);
}

json KeyJson(const std::optional<RsaKey>& key)
{
    if (!key) return nullptr;
    return {{"n", ToHex(key->n)}, {"e", ToHex(key->e)}};
}

std::optional<RsaKey> KeyOf(const json& j)
{
    if (j.is_null()) return std::nullopt;
    return RsaKey{HexField(j, "n"), HexField(j, "e"), {}};
}

ServicesState Parse(const json& j)
{
    ServicesState s;
    for (const auto& [index, d] : j.at("domains").items()) {
        U32Domain domain;
        domain.masterDisk = DigestOf(d, "masterDisk");
        domain.masterPersonal = DigestOf(d, "masterPersonal");
        if (!d.at("user").is_null()) {
            const json& u = d["user"];
            domain.user = U32User{DigestOf(u, "disk"), DigestOf(u, "personal"), u.at("readOnly").get<bool>()};
        }
        domain.failed = d.at("failed").get<unsigned>();
        domain.writeProtect = d.at("writeProtect").get<bool>();
        domain.flag = d.at("flag").get<std::uint8_t>();
        s.domains[IndexOf(index)] = domain;
    }
    s.cdUpdateKey = KeyOf(j.at("cdUpdateKey"));
    for (const auto& [index, p] : j.at("partitions").items()) {
        Ff03Partition partition;
        if (!p.at("password").is_null()) partition.password = DigestOf(p, "password");
        partition.failed = p.at("failed").get<unsigned>();
        s.partitions[IndexOf(index)] = partition;
    }
    s.cdLock = KeyOf(j.at("cdLock"));
    return s;
}

json Serialise(const ServicesState& s)
{
    json j = {{"domains", json::object()}, {"partitions", json::object()}};
    for (const auto& [index, d] : s.domains) {
        json u = nullptr;
        if (d.user) u = {{"disk", ToHex(d.user->disk)}, {"personal", ToHex(d.user->personal)}, {"readOnly", d.user->readOnly}};
        j["domains"][std::to_string(index)] = {{"masterDisk", ToHex(d.masterDisk)},
                                               {"masterPersonal", ToHex(d.masterPersonal)},
                                               {"user", u},
                                               {"failed", d.failed},
                                               {"writeProtect", d.writeProtect},
                                               {"flag", d.flag}};
    }
    j["cdUpdateKey"] = KeyJson(s.cdUpdateKey);
    for (const auto& [index, p] : s.partitions) {
        j["partitions"][std::to_string(index)] = {{"password", p.password ? json(ToHex(*p.password)) : json(nullptr)},
                                                  {"failed", p.failed}};
    }
    j["cdLock"] = KeyJson(s.cdLock);
    return j;
}

}  // namespace

std::optional<ServicesState> LoadServicesState(const std::filesystem::path& file, std::string* error)
{
    return LoadJsonState<ServicesState>(file, Parse, "the secure services' state", error);
}

bool SaveServicesState(const ServicesState& state, const std::filesystem::path& file)
{
    return ReplaceFile(file, Serialise(state).dump(1));
}

}  // namespace emulator::flash
