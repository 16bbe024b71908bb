// Stretches of like commands in a run's command log, which a sweep may fold to their ends.
// A format writes one sector per command: a lost answer at any sector write of one stretch
// takes the host down the same path (the write fails, the format fails with the same
// code), so the stretch's first two and last two commands stand for its middle.
#pragma once

#include <string>
#include <vector>

namespace sweep {

// The kind of a command log line: for a SCSI command the drive carried (or lost the answer
// of), its drive, LUN, direction and the first three bytes of its CDB (opcode, sub-opcode,
// area), leaving out the sector address, length and data; empty for any other line.
std::string CommandKind(const std::string& line);

// The commands of one drive's log to sweep, counting from 1 as a "cmd" fault does.
struct Stretches {
    unsigned commands = 0;        // the drive's SCSI commands in the log
    std::vector<unsigned> swept;  // ascending
    unsigned folded = 0;          // commands inside stretches, not swept
};

// Every command but those inside a run of at least `minimum` (at least 5) consecutive
// commands of one kind, of which only the first two and the last two are swept.
Stretches FoldStretches(const std::vector<std::string>& log, const std::string& serial, unsigned minimum);

}  // namespace sweep
