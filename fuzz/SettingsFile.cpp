// The implementation's settings file, read from a file as every deliverable reads it at
// start, with the lookups its readers make: what is loaded is what its text parses to.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"
#include "platform/Settings.h"

namespace {

using fuzz::Require;

// An empty value passes first, because front() and back() need at least one character. Only the
// two ends are looked at: "a b" passes, "a " does not.
bool Trimmed(const std::string& value)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    return value.empty() || (!blank(value.front()) && !blank(value.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = fuzz::ScratchFolder() / "tolvane.conf";
    fuzz::WriteScratchFile(file, {data, size});
    std::string error;
    // Load and Parse get the same bytes, so any difference between settings and parsed comes from
    // the loading.
    const auto settings = platform::Settings::Load(file, &error);
    std::string parseError;
    const auto parsed = platform::Settings::Parse(std::string(reinterpret_cast<const char*>(data), size), &parseError);
    if (!settings) {
        Require(!error.empty() && error.find('\n') == std::string::npos, "a refused file says why in one line");
        // A refusal is right in two cases: the text does not parse, or it parses but is longer
        // than kMaxFileBytes. A parsing file of exactly kMaxFileBytes must load.
        Require(!parsed || size > platform::Settings::kMaxFileBytes, "only a file past the bound is refused unparsed");
        return 0;
    }
    Require(parsed.has_value(), "a loaded file parses");
    for (const auto& [section, key] : {std::pair{"server", "host"}, std::pair{"server", "ca_file"},
                                       std::pair{"proxy", "pass_phrase"}, std::pair{"paths", "library_dir"}}) {
        const auto value = settings->Get(section, key);
        // The comparison stands before the tests of value, so a key present on one side only fails
        // here as well.
        Require(value == parsed->Get(section, key), "the file's own values are loaded, not those of an earlier file");
        if (value) Require(Trimmed(*value), "values come without blanks around them");
        if (value) Require(value->find('\0') == std::string::npos, "no value holds a NUL byte");
    }
    // A missing or refused port is no failure; only a number that is handed out must keep the
    // bounds, 1 and 65535 included.
    if (const auto port = settings->GetInt("server", "port", 1, 65535)) {
        Require(*port >= 1 && *port <= 65535, "a number is within the bounds asked for");
    }
    return 0;
}
