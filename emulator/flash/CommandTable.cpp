#include "emulator/flash/CommandTable.h"

#include "emulator/Hex.h"

namespace emulator::flash {

bool Row::Matches(const Cdb& cdb) const
{
    for (std::size_t i = 0; i < code.size(); ++i) {
        if ((cdb[i] & mask[i]) != code[i]) return false;
    }
    return true;
}

std::string Row::Name() const
{
    std::string name;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (mask[i] != 0) name += ToHex(std::span(&code[i], 1));
    }
    return name;
}

std::variant<const Row*, Outcome> CommandTable::Find(const Command& command) const
{
    bool known = false;
    for (const Row& row : rows_) {
        if (!row.Matches(command.cdb)) continue;
        known = true;
        const std::optional<std::size_t> length = row.length(command.cdb);
        if (!length) continue;
        if (row.fit == Fit::kAny) {
            if (command.direction == row.direction && command.length > 0) return &row;
            continue;
        }
        // No bytes means no data phase, whatever direction the host named.
        const bool noData = command.length == 0 || command.direction == Direction::kNone;
        if (*length == 0 ? !noData : command.direction != row.direction) continue;
        const bool fits = row.fit == Fit::kUpTo ? command.length <= *length && (command.length > 0 || *length == 0)
                                                : command.length == *length;
        if (fits) return &row;
    }
    return known ? InvalidField() : UnknownCommand();
}

}  // namespace emulator::flash
