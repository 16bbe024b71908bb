// What the secure services keep between runs, in the model folder (services.json): the U32
// domains' password digests, user accounts, attempt counters and stored write protection,
// the U32 CD-update key, the FF03 partitions' password digests and attempt counters, and
// the key an FF03 CD-ROM is locked with. Passwords are kept only as SHA-256 digests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>

#include "emulator/flash/services/ServiceCrypto.h"

namespace emulator::flash {

struct U32User {
    Digest disk{}, personal{};
    bool readOnly = false;

    bool operator==(const U32User&) const = default;
};

struct U32Domain {
    Digest masterDisk{}, masterPersonal{};
    std::optional<U32User> user;
    unsigned failed = 0;        // wrong passwords since the last good one
    bool writeProtect = false;  // the stored setting; in force from each power-on
    std::uint8_t flag = 0;      // F3 23

    bool operator==(const U32Domain&) const = default;
};

struct Ff03Partition {
    std::optional<Digest> password;  // of the 16-byte password block
    unsigned failed = 0;

    bool operator==(const Ff03Partition&) const = default;
};

struct ServicesState {
    std::map<std::uint8_t, U32Domain> domains;
    std::optional<RsaKey> cdUpdateKey;  // public half; none: the test data's
    std::map<std::uint8_t, Ff03Partition> partitions;
    std::optional<RsaKey> cdLock;  // public half of the key the CD-ROM is locked with

    bool operator==(const ServicesState&) const = default;
};

// Nothing when the file is not there; *error set when it is there but unreadable.
std::optional<ServicesState> LoadServicesState(const std::filesystem::path& file, std::string* error);
// Written whole (ReplaceFile).
bool SaveServicesState(const ServicesState& state, const std::filesystem::path& file);

}  // namespace emulator::flash

namespace emulator::flash {

// The state and the file it is kept in, shared by a drive's services.
struct ServiceStore {
    std::filesystem::path file;
    ServicesState state;

    bool Save() const { return SaveServicesState(state, file); }
};

}  // namespace emulator::flash
