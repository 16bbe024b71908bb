/*
 * Finds the VmRSS line of the process status and converts its figure to bytes.
 */
#include "bench/support/ResidentSize.h"

#include <fstream>
#include <sstream>
#include <string>

namespace bench {

std::optional<std::uint64_t> ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) != 0) continue;
        // Extraction skips the padding after the six-character label: "VmRSS:   1234 kB" gives
        // 1234 * 1024 = 1263616.
        std::istringstream fields(line.substr(6));
        std::uint64_t kib = 0;
        std::string unit;
        if (fields >> kib >> unit && unit == "kB") return kib * 1024;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace bench
