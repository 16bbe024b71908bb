// The flash firmware's command rows: which command blocks it knows, which way each moves
// data and how much. A command is matched on CDB bytes 0-2 (the F3 group's byte 1 is the
// session slot and plays no part); a row names the handler that answers it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "emulator/flash/Command.h"

namespace emulator::flash {

// How many bytes a command moves, from its CDB; nothing when a length field of the CDB
// itself is out of range.
using LengthRule = std::function<std::optional<std::size_t>(const Cdb&)>;

enum class Fit {
    kExact,  // the host moves exactly the row's length
    kUpTo,   // data in may be shorter than the CDB's length field
    kAny,    // the length is not in the CDB: any the host moves, never none
};

struct Row {
    std::array<std::uint8_t, 3> code{};
    std::array<std::uint8_t, 3> mask{};
    Direction direction = Direction::kNone;  // a length of 0 always means no data
    LengthRule length;
    Fit fit = Fit::kExact;

    bool Matches(const Cdb& cdb) const;
    // The handler's name: the row's code bytes in hex, masked bytes left out ("ff2100", "f311").
    std::string Name() const;
};

class CommandTable {
public:
    void Add(Row row) { rows_.push_back(std::move(row)); }

    // The row that takes the command; else the refusal: an unknown command block
    // (05/20/00), or a direction or length that no row of the block admits (05/24/00).
    std::variant<const Row*, Outcome> Find(const Command& command) const;
    const std::vector<Row>& Rows() const { return rows_; }

private:
    std::vector<Row> rows_;
};

// Every row of the 06, FF and F3 groups.
CommandTable StandardCommands();

}  // namespace emulator::flash
