#include "tests/support/sweep/CommandStretches.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>

namespace sweep {
namespace {

constexpr const char* kNotConnected = "1167";  // the request never reached an unplugged drive
constexpr unsigned kEnds = 2;                  // swept at each end of a stretch
constexpr std::uint64_t kSector = 512;

// The sectors (or blocks) a command addresses: first, and how many.
struct Extent {
    std::uint64_t first = 0, count = 0;
};

// One of the drive's SCSI commands as the log gives it.
struct Logged {
    std::string kind;
    std::string answer;  // " status S -> CODE (notes)", as logged
    std::optional<Extent> extent;
};

// The bytes [at, at + size) of a CDB logged in hex, little- or big-endian; none when the
// log gives fewer bytes or a masked one.
std::optional<std::uint64_t> Field(const std::string& cdb, std::size_t at, std::size_t size, bool little)
{
    if (cdb.size() < 2 * (at + size)) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t byte = little ? at + size - 1 - i : at + i;
        std::uint64_t digits = 0;
        std::istringstream in(cdb.substr(2 * byte, 2));
        if (!(in >> std::hex >> digits) || !in.eof()) return std::nullopt;
        value = value << 8 | digits;
    }
    return value;
}

// The vendor sector write FF 05 01 <area> <sector LE32 at 4-7> moves 512 bytes a sector;
// the block write FF 42 00 <area> <first block BE32 at 4-7> <count BE32 at 8-11>.
std::optional<Extent> Addressed(const std::string& cdb, std::uint64_t length)
{
    if (cdb.compare(0, 6, "ff0501") == 0) {
        const auto sector = Field(cdb, 4, 4, true);
        if (sector) return Extent{*sector, std::max<std::uint64_t>(length / kSector, 1)};
    } else if (cdb.compare(0, 6, "ff4200") == 0) {
        const auto first = Field(cdb, 4, 4, false), count = Field(cdb, 8, 4, false);
        if (first && count) return Extent{*first, *count};
    }
    return std::nullopt;
}

// "SERIAL scsi lunL CDB DIR LENGTH TIMEOUT[ status S] -> CODE[ (notes)]"; none for a line
// that is no SCSI command the drive carried (or lost the answer of): HID and volume lines,
// requests to an unplugged drive.
std::optional<Logged> Parse(const std::string& line)
{
    std::istringstream in(line);
    std::string serial, transport, lun, cdb, direction, timeout;
    std::uint64_t length = 0;
    if (!(in >> serial >> transport >> lun >> cdb >> direction >> length >> timeout) || transport != "scsi") {
        return std::nullopt;
    }
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos || line.compare(arrow + 4, 4, kNotConnected) == 0) return std::nullopt;
    std::string answer;
    std::getline(in, answer);
    return Logged{serial + " " + lun + " " + cdb.substr(0, kKindHexDigits) + " " + direction, answer,
                  Addressed(cdb, length)};
}

// Whether `next` goes on with the stretch that `first` began and `previous` ended.
bool GoesOn(const Logged& first, const Logged& previous, const Logged& next)
{
    if (next.kind != first.kind || next.answer != first.answer) return false;
    if (!previous.extent || !next.extent) return !previous.extent && !next.extent;
    return next.extent->first == previous.extent->first + previous.extent->count;
}

}  // namespace

Stretches FoldStretches(const std::vector<std::string>& log, const std::string& serial, unsigned minimum)
{
    std::vector<Logged> commands;
    for (const std::string& line : log) {
        std::optional<Logged> logged = Parse(line);
        const bool ours = logged && logged->kind.compare(0, serial.size() + 1, serial + " ") == 0;
        if (ours) commands.push_back(std::move(*logged));
    }
    Stretches out;
    out.commands = static_cast<unsigned>(commands.size());
    minimum = std::max(minimum, 2 * kEnds + 1);
    for (std::size_t first = 0; first < commands.size();) {
        std::size_t end = first + 1;
        while (end < commands.size() && GoesOn(commands[first], commands[end - 1], commands[end])) ++end;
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
