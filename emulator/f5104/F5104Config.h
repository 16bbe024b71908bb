// What a bank says of a 5104 drive beyond the core and the secure services, in its
// "model" object:
//   "sizeUnit": 1              FF 20 rounds a requested partition size up to this many sectors
//   "minDataSectors": 2048     FF 20's answer for a data partition asked with size 0
//   "minCdSectors": 64         the same for the CD-ROM partition
//   "u32Flag": true            default page byte 397 = 11 (the drive takes the U32 layouts)
//   "fixedPasswords": [1]      partitions whose password cannot be removed (FF A0 byte 31 bit 2)
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace emulator::f5104 {

struct F5104Config {
    std::uint32_t sizeUnit = 1;
    std::uint32_t minDataSectors = 2048, minCdSectors = 64;
    bool u32Flag = true;
    std::set<std::uint8_t> fixedPasswords;
};

// Nothing, with *error, for a value the model cannot play.
std::optional<F5104Config> ReadF5104Config(const nlohmann::json& model, std::string* error);

}  // namespace emulator::f5104
