#include "tests/support/sweep/CommandStretches.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>

namespace sweep {
namespace {

constexpr const char* kNotConnected = "1167";  // the request never reached an unplugged drive
constexpr unsigned kEnds = 2;                  // steps swept at each end of a stretch
constexpr std::uint64_t kSector = 512;

// The sectors (or blocks) a command addresses: first, and how many.
struct Extent {
    std::uint64_t first = 0, count = 0;
};

// One of the drive's commands (SCSI, or a command header over HID) as the log gives it.
struct Logged {
    std::string kind;
    std::string answer;  // " status S -> CODE (notes)", as logged; over HID its report lines too
    std::optional<Extent> extent;
    bool overHid = false;
    bool protectedPages = false, reply = false;  // a protected page command, the read of a reply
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

// The protected page commands F3 <slot> 11/12/13 (write, read, clear), whose reply the
// host reads with F3 <slot> 07.
bool ProtectedPages(const std::string& cdb)
{
    if (cdb.compare(0, 2, "f3") != 0 || cdb.size() < 6) return false;
    const std::string op = cdb.substr(4, 2);
    return op == "11" || op == "12" || op == "13";
}

// The read of a protected command's reply, F3 <slot> 07.
bool ReplyRead(const std::string& cdb)
{
    return cdb.size() >= 6 && cdb.compare(0, 2, "f3") == 0 && cdb.compare(4, 2, "07") == 0;
}

// The vendor sector write FF 05 01 <area> <sector LE32 at 4-7> moves 512 bytes a sector;
// the block write FF 42 00 <area> and the protected page commands carry <first BE32 at 4-7>
// <count BE32 at 8-11>.
std::optional<Extent> Addressed(const std::string& cdb, std::uint64_t length)
{
    if (cdb.compare(0, 6, "ff0501") == 0) {
        const auto sector = Field(cdb, 4, 4, true);
        if (sector) return Extent{*sector, std::max<std::uint64_t>(length / kSector, 1)};
    } else if (cdb.compare(0, 6, "ff4200") == 0 || ProtectedPages(cdb)) {
        const auto first = Field(cdb, 4, 4, false), count = Field(cdb, 8, 4, false);
        if (first && count) return Extent{*first, *count};
    }
    return std::nullopt;
}

// A command the drive carried (or lost the answer of): a SCSI line,
// "SERIAL scsi lunL CDB DIR LENGTH TIMEOUT[ status S] -> CODE[ (notes)]", or a command
// header over HID, "SERIAL hid.write TAG CDB DIR LENGTH xREPORTS -> CODE[ (notes)]" (TAG
// "PMAP" or "TORM"), whose answer goes on in the drive's later report lines. None for
// other lines and for requests to an unplugged drive.
std::optional<Logged> ParseCommand(const std::string& line)
{
    std::istringstream in(line);
    std::string serial, op, where, cdb, direction, last;
    std::uint64_t length = 0;
    if (!(in >> serial >> op >> where >> cdb >> direction >> length >> last)) return std::nullopt;
    const bool hid = op == "hid.write" && (where == "PMAP" || where == "TORM") && last.starts_with('x');
    const std::size_t arrow = line.find(" -> ");
    if ((op != "scsi" && !hid) || arrow == std::string::npos || line.compare(arrow + 4, 4, kNotConnected) == 0) {
        return std::nullopt;
    }
    std::string answer;
    std::getline(in, answer);
    // A HID header's length and report count are part of its kind: the firmware refuses one
    // whose count does not frame its length without a note, and its status is not logged.
    std::string kind = serial + " " + where + " " + cdb.substr(0, kKindHexDigits) + " " + direction;
    if (hid) kind += " " + std::to_string(length) + " " + last;
    return Logged{std::move(kind), answer, Addressed(cdb, length), hid, ProtectedPages(cdb), ReplyRead(cdb)};
}

// The drive's commands in the log, in order: SCSI lines one each; over HID a header opens a
// command, and the report lines after it (its data, status and features) up to the next
// command are its answer, so a refusal noted on a data report tells commands apart too.
std::vector<Logged> Commands(const std::vector<std::string>& log, const std::string& serial)
{
    std::vector<Logged> commands;
    std::optional<std::size_t> hid;  // the last command over HID, which report lines answer
    for (const std::string& line : log) {
        if (line.compare(0, serial.size() + 1, serial + " ") != 0) continue;
        if (std::optional<Logged> command = ParseCommand(line)) {
            hid = command->overHid ? std::optional(commands.size()) : std::nullopt;
            commands.push_back(std::move(*command));
        } else if (hid && line.compare(serial.size() + 1, 4, "hid.") == 0) {
            commands[*hid].answer += " |" + line.substr(serial.size());
        }
    }
    return commands;
}

// Whether `next` goes on with the stretch that `first` began and `previous` ended.
bool GoesOn(const Logged& first, const Logged& previous, const Logged& next)
{
    if (next.kind != first.kind || next.answer != first.answer) return false;
    if (!previous.extent || !next.extent) return !previous.extent && !next.extent;
    return next.extent->first == previous.extent->first + previous.extent->count;
}

// How many steps of `period` commands from `first` on go on like the first step, each of its
// commands after the one a step before; 0 when the log holds no whole step.
std::size_t Steps(const std::vector<Logged>& commands, std::size_t first, std::size_t period)
{
    std::size_t end = first + period;
    if (end > commands.size()) return 0;
    const auto stepGoesOn = [&](std::size_t at) {
        for (std::size_t j = 0; j < period; ++j) {
            if (!GoesOn(commands[first + j], commands[at + j - period], commands[at + j])) return false;
        }
        return true;
    };
    while (end + period <= commands.size() && stepGoesOn(end)) end += period;
    return (end - first) / period;
}

}  // namespace

Stretches FoldStretches(const std::vector<std::string>& log, const std::string& serial, unsigned minimum)
{
    const std::vector<Logged> commands = Commands(log, serial);
    Stretches out;
    out.commands = static_cast<unsigned>(commands.size());
    minimum = std::max(minimum, 2 * kEnds + 1);
    for (std::size_t first = 0; first < commands.size();) {
        std::size_t period = 1, steps = Steps(commands, first, 1);
        const bool pair = first + 1 < commands.size() && commands[first].protectedPages && commands[first + 1].reply;
        if (steps < minimum && pair) {
            period = 2;
            steps = Steps(commands, first, 2);
        }
        if (steps < minimum) {
            out.swept.push_back(static_cast<unsigned>(first + 1));
            ++first;
            continue;
        }
        const std::size_t end = first + steps * period, ends = kEnds * period;
        for (std::size_t i = first; i < first + ends; ++i) out.swept.push_back(static_cast<unsigned>(i + 1));
        for (std::size_t i = end - ends; i < end; ++i) out.swept.push_back(static_cast<unsigned>(i + 1));
        out.folded += static_cast<unsigned>(end - first - 2 * ends);
        first = end;
    }
    return out;
}

}  // namespace sweep
