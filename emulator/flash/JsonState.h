// The flash models' state files, JSON read whole: a hex field, and the file through a parser.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "emulator/Hex.h"
#include "emulator/flash/Command.h"

namespace emulator::flash {

// The field's bytes; throws std::runtime_error when it is missing or not hex.
inline Bytes HexField(const nlohmann::json& j, const char* key)
{
    const auto bytes = j.contains(key) && j[key].is_string() ? ParseHex(j[key].get<std::string>()) : std::nullopt;
    if (!bytes) throw std::runtime_error(std::string("bad ") + key);
    return *bytes;
}

// A whole number of the file up to max; anything else (a fraction, a sign, a larger
// number) is refused before it is converted.
inline std::uint64_t CountOf(const nlohmann::json& value, const std::string& what, std::uint64_t max)
{
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max) throw std::runtime_error("bad " + what);
    return value.get<std::uint64_t>();
}

// What `parse` makes of the file; nothing when the file is not there, nothing with *error
// when it is there but not `what` (parse throws for that).
template <typename T, typename Parse>
std::optional<T> LoadJsonState(const std::filesystem::path& file, Parse parse, const std::string& what,
                               std::string* error)
{
    std::ifstream in(file);
    if (!in) return std::nullopt;
    try {
        return parse(nlohmann::json::parse(in));
    } catch (const std::exception& e) {
        if (error) *error = file.string() + ": not " + what + " (" + e.what() + ")";
        return std::nullopt;
    }
}

}  // namespace emulator::flash
