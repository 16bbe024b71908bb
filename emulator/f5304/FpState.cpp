/*
 * Turns the fingerprint state into JSON and back, so that records, password digest and failure
 * count survive between runs. Saving and dumping share one JSON form, and loading hands the file
 * to a strict parser that rejects a malformed state instead of repairing it. A slot is known only
 * by its position in the array, so both directions keep empty slots as nulls.
 */
#include "emulator/f5304/FpState.h"

#include <climits>
#include <stdexcept>

#include "emulator/Hex.h"
#include "emulator/ReplaceFile.h"
#include "emulator/flash/JsonState.h"

namespace emulator::f5304 {
namespace {

using nlohmann::json;

constexpr std::size_t kNameBytes = 64;

// Reports bad input by throwing; a missing key throws too, from at().
FpState Parse(const json& j)
{
    FpState s;
    const json& records = j.at("records");
    // A shorter list is refused, not padded, since position is the slot number.
    if (!records.is_array() || records.size() != kRecords) throw std::runtime_error("bad records");
    for (std::size_t i = 0; i < kRecords; ++i) {
        const json& r = records[i];
        if (r.is_null()) continue;
        FpRecord record{flash::HexField(r, "name"), static_cast<std::uint8_t>(flash::CountOf(r.at("tag"), "record tag", UINT8_MAX)), r.at("finger").get<std::string>()};
        if (record.name.size() > kNameBytes) throw std::runtime_error("bad record name");
        s.records[i] = std::move(record);
    }
    if (!j.at("password").is_null()) {
        const Bytes d = flash::HexField(j, "password");
        // The length must match before the copy below, which writes into a fixed-size array.
        if (d.size() != Digest().size()) throw std::runtime_error("bad password digest");
        s.password.emplace();
        std::copy(d.begin(), d.end(), s.password->begin());
    }
    s.failed = static_cast<unsigned>(flash::CountOf(j.at("failed"), "failed count", UINT_MAX));
    return s;
}

}  // namespace

std::uint8_t FpState::UsedSlots() const
{
    std::uint8_t bits = 0;
    for (std::size_t i = 0; i < kRecords; ++i) {
        // Slots 0 and 2 in use give 0x01 | 0x04 = 0x05.
        if (records[i]) bits = static_cast<std::uint8_t>(bits | 1u << i);
    }
    return bits;
}

json FpStateJson(const FpState& s)
{
    json records = json::array();
    for (const auto& r : s.records) {
        records.push_back(r ? json{{"name", ToHex(r->name)}, {"tag", r->tag}, {"finger", r->finger}} : json(nullptr));
    }
    return {{"records", records},
            {"password", s.password ? json(ToHex(*s.password)) : json(nullptr)},
            {"failed", s.failed}};
}

std::optional<FpState> LoadFpState(const std::filesystem::path& file, std::string* error)
{
    return flash::LoadJsonState<FpState>(file, Parse, "a fingerprint state file", error);
}

bool SaveFpState(const FpState& state, const std::filesystem::path& file)
{
    return ReplaceFile(file, FpStateJson(state).dump(1));
}

}  // namespace emulator::f5304
