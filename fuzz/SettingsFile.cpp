// The implementation's settings file, parsed as every deliverable reads it at start,
// with the lookups its readers make.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/Require.h"
#include "platform/Settings.h"

namespace {

using fuzz::Require;

bool Trimmed(const std::string& value)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    return value.empty() || (!blank(value.front()) && !blank(value.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    const auto settings = platform::Settings::Parse(std::string(reinterpret_cast<const char*>(data), size), &error);
    if (!settings) {
        Require(!error.empty(), "a refused file says why");
        return 0;
    }
    for (const auto& [section, key] : {std::pair{"server", "host"}, std::pair{"server", "ca_file"},
                                       std::pair{"proxy", "pass_phrase"}, std::pair{"paths", "library_dir"}}) {
        if (const auto value = settings->Get(section, key)) Require(Trimmed(*value), "values come without blanks around them");
    }
    if (const auto port = settings->GetInt("server", "port", 1, 65535)) {
        Require(*port >= 1 && *port <= 65535, "a number is within the bounds asked for");
    }
    return 0;
}
