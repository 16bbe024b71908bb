#include "emulator/flash/services/ServiceKeys.h"

#include <algorithm>
#include <algorithm>
#include <fstream>

#include "emulator/Hex.h"

namespace emulator::flash {
namespace {

std::optional<Bytes> ReadFile(const std::filesystem::path& file, std::size_t size, std::string* error)
{
    std::ifstream in(file, std::ios::binary);
    Bytes bytes(size + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad() || bytes.size() != size) {
        if (error) *error = file.string() + ": not " + std::to_string(size) + " bytes";
        return std::nullopt;
    }
    return bytes;
}

// The public halves of the table's records: parts n, d, e of 64 bytes each, each part
// encrypted on its own.
bool ReadTable(const std::string& tableFile, const std::string& keyFile, std::vector<RsaKey>& out, std::string* error)
{
    constexpr std::size_t kPart = 64, kRecords = 100;
    const auto table = ReadFile(tableFile, 3 * kPart * kRecords, error);
    const auto key = table ? ReadFile(keyFile, 16, error) : std::nullopt;
    if (!key) return false;
    Key16 k;
    std::copy(key->begin(), key->end(), k.begin());
    for (std::size_t r = 0; r < kRecords; ++r) {
        Bytes n(table->begin() + static_cast<std::ptrdiff_t>(3 * kPart * r), table->begin() + static_cast<std::ptrdiff_t>(3 * kPart * r + kPart));
        Bytes e(table->begin() + static_cast<std::ptrdiff_t>(3 * kPart * r + 2 * kPart),
                table->begin() + static_cast<std::ptrdiff_t>(3 * kPart * (r + 1)));
        Aes128Cbc(false, k, k, n);
        Aes128Cbc(false, k, k, e);
        out.push_back(RsaKey{std::move(n), std::move(e), {}});
    }
    return true;
}

}  // namespace

std::optional<ServiceKeys> ReadServiceKeys(const platform::Settings& settings, unsigned controllerKey,
                                           std::string* error)
{
    ServiceKeys keys;
    if (const auto file = settings.Get("emulator", "device_auth_key")) {
        if (!(keys.authKey = ReadFile(*file, 64, error))) return std::nullopt;
    }
    if (const auto tag = settings.Get("sdk", "session_label_tag")) {
        keys.labelTag = ParseHex(*tag);
        if (!keys.labelTag || keys.labelTag->size() != 4) {
            if (error) *error = "[sdk] session_label_tag: not 8 hex digits";
            return std::nullopt;
        }
    }
    const auto pem = [&](const std::string& key, std::optional<RsaKey>& out) {
        const auto file = settings.Get("emulator", key);
        return !file || (out = LoadRsaKey(*file, error)).has_value();
    };
    if (!pem("ff03_controller_key_" + std::to_string(controllerKey), keys.controllerKey) ||
        !pem("cd_update_key", keys.cdUpdateKey) || !pem("cdrom_key", keys.cdromKey)) {
        return std::nullopt;
    }
    const auto table = settings.Get("sdk", "ff03_handshake_table");
    const auto tableKey = settings.Get("sdk", "ff03_handshake_table_key");
    if (table && tableKey && !ReadTable(*table, *tableKey, keys.tableKeys, error)) return std::nullopt;
    return keys;
}

}  // namespace emulator::flash
