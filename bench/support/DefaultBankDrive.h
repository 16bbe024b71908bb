// A drive of the build's default bank, for a benchmark's own bank.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace bench {

// The default bank's first drive that wanted picks; nothing, with *error, when the bank
// cannot be read or holds no such drive (what names it: "disk-family drive").
std::optional<nlohmann::json> DefaultBankDrive(const std::function<bool(const nlohmann::json&)>& wanted,
                                               const std::string& what, std::string* error);

}  // namespace bench
