// What a flash drive's firmware keeps between runs, in its model folder (flash.json; the
// hidden store is a sparse image beside it): the information pages, the partition table
// as written and as applied to the LUNs, the scrambled block, the memory blocks, the
// last-command record and which partitions have a password.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "emulator/flash/Command.h"
#include "emulator/flash/PartitionTable.h"

namespace emulator::flash {

struct FlashState {
    std::map<std::string, Bytes> pages;  // 528 bytes each, by name
    PartitionTable table;                // as last written
    PartitionTable applied;              // as the LUNs are sized
    Bytes scrambled = Bytes(508, 0);     // the scrambled block's data bytes
    std::map<std::uint16_t, Bytes> memory;
    std::uint16_t lastStatus = 0, lastSubCommand = 0;
    std::set<std::uint8_t> passwordSet;  // partition numbers, 0xFF the hidden area
    std::uint64_t flashSectors = 0;      // what the LUNs may take in all, in 512-byte sectors

    bool operator==(const FlashState&) const = default;
};

// Nothing when the file is not there; *error set when it is there but unreadable.
std::optional<FlashState> LoadFlashState(const std::filesystem::path& file, std::string* error);
// Written whole to a new file, then renamed over the old one.
bool SaveFlashState(const FlashState& state, const std::filesystem::path& file);

}  // namespace emulator::flash
