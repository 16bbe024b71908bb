// What the 0x5304 drive's fingerprint processor keeps between runs, in the model folder
// (fp.json): six record slots (name up to 64 bytes, tag, the finger enrolled), the device
// password as the SHA-256 digest of its 16-byte field (none: the factory password) and the
// wrong passwords since the last good one.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "emulator/flash/services/ServiceCrypto.h"

namespace emulator::f5304 {

using flash::Bytes;
using flash::Digest;

constexpr std::size_t kRecords = 6;

struct FpRecord {
    Bytes name;
    std::uint8_t tag = 0;
    std::string finger;

    bool operator==(const FpRecord&) const = default;
};

struct FpState {
    std::array<std::optional<FpRecord>, kRecords> records;
    std::optional<Digest> password;
    unsigned failed = 0;

    // Bits 0-5: the slots in use.
    std::uint8_t UsedSlots() const;
    bool operator==(const FpState&) const = default;
};

// As the state file and the "fp-state" dump give it: "records" (null or {"name" hex, "tag",
// "finger"} per slot), "password" (digest in hex, null: the factory one), "failed".
nlohmann::json FpStateJson(const FpState& state);

// Nothing when the file is not there; *error set when it is there but unreadable.
std::optional<FpState> LoadFpState(const std::filesystem::path& file, std::string* error);
bool SaveFpState(const FpState& state, const std::filesystem::path& file);

}  // namespace emulator::f5304
