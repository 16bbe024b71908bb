/*
 * Converts text with strtoull and takes the result only when the whole text was used.
 */
#include "emulator/ParseNumber.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace emulator {

std::optional<std::uint64_t> ParseNumber(const std::string& text)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;  // no sign or blank
    char* end = nullptr;
    errno = 0;
    // The base is explicit, so "010" is ten, not octal eight.
    const unsigned long long n = std::strtoull(text.c_str(), &end, text.rfind("0x", 0) == 0 ? 16 : 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return n;
}

}  // namespace emulator
