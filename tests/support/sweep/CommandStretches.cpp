#include "tests/support/sweep/CommandStretches.h"

#include <algorithm>
#include <sstream>

namespace sweep {
namespace {

constexpr const char* kNotConnected = "1167";  // the request never reached an unplugged drive
constexpr std::size_t kKindHexDigits = 6;      // opcode, sub-opcode, area
constexpr unsigned kEnds = 2;                  // swept at each end of a stretch

}  // namespace

// "SERIAL scsi lunL CDB DIR LENGTH TIMEOUT[ status S] -> CODE[ (notes)]"
std::string CommandKind(const std::string& line)
{
    std::istringstream in(line);
    std::string serial, transport, lun, cdb, direction;
    if (!(in >> serial >> transport >> lun >> cdb >> direction) || transport != "scsi") return "";
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos || line.compare(arrow + 4, 4, kNotConnected) == 0) return "";
    return serial + " " + lun + " " + cdb.substr(0, kKindHexDigits) + " " + direction;
}

Stretches FoldStretches(const std::vector<std::string>& log, const std::string& serial, unsigned minimum)
{
    std::vector<std::string> kinds;
    for (const std::string& line : log) {
        std::string kind = CommandKind(line);
        if (!kind.empty() && kind.compare(0, serial.size() + 1, serial + " ") == 0) kinds.push_back(std::move(kind));
    }
    Stretches out;
    out.commands = static_cast<unsigned>(kinds.size());
    minimum = std::max(minimum, 2 * kEnds + 1);
    for (std::size_t first = 0; first < kinds.size();) {
        std::size_t end = first + 1;
        while (end < kinds.size() && kinds[end] == kinds[first]) ++end;
        const std::size_t length = end - first;
        for (std::size_t i = first; i < end; ++i) {
            const bool atAnEnd = i < first + kEnds || i >= end - kEnds;
            if (length < minimum || atAnEnd) out.swept.push_back(static_cast<unsigned>(i + 1));
        }
        if (length >= minimum) out.folded += static_cast<unsigned>(length - 2 * kEnds);
        first = end;
    }
    return out;
}

}  // namespace sweep
