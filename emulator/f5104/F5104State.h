// What a 5104 drive keeps beyond the core and the secure services, in the model folder
// (f5104.json): the protected hidden pages (512 bytes each, a write and a read password
// kept as SHA-256 digests of their 7 bytes, the wrong passwords so far), the partitions
// whose P parameter is set, and the size each partition's password was set for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "emulator/flash/Command.h"
#include "emulator/flash/services/ServiceCrypto.h"

namespace emulator::f5104 {

using flash::Bytes;
using flash::Digest;

struct ProtectedPage {
    std::optional<Digest> write, read;  // FF 65 and FF 64
    unsigned failed = 0;
    Bytes data;  // empty: zeros

    bool Unused() const { return !write && !read && failed == 0 && data.empty(); }
    bool operator==(const ProtectedPage&) const = default;
};

struct F5104State {
    std::map<std::uint16_t, ProtectedPage> pages;  // by device page; pages not listed are unused
    std::set<std::uint8_t> parameters;             // partitions with the P parameter set
    std::map<std::uint8_t, std::uint32_t> passwordSectors;  // FF A2's size, by partition

    bool operator==(const F5104State&) const = default;
};

// A page as the state file and the "pages" dump give it: "write" and "read" the passwords'
// digests in hex (null: none), "failed", "data" in hex (empty: zeros).
nlohmann::json PageJson(const ProtectedPage& page);

// Nothing when the file is not there; *error set when it is there but unreadable.
std::optional<F5104State> LoadF5104State(const std::filesystem::path& file, std::string* error);
// Written whole (ReplaceFile).
bool SaveF5104State(const F5104State& state, const std::filesystem::path& file);

// The state and its file, shared by the drive's handlers.
struct F5104Store {
    std::filesystem::path file;
    F5104State state;

    bool Save() const { return SaveF5104State(state, file); }
};

}  // namespace emulator::f5104
