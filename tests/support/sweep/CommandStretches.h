// Stretches of like commands in a run's command log, which a sweep may fold to their ends.
// A format writes one sector (or one access unit) per command: a lost answer at any write of
// one run of writes to consecutive sectors, each answered alike in the fault-free run, takes
// the host down the same path (the write fails, the format fails with the same code), so the
// stretch's first two and last two writes stand for its middle. A protected write is
// followed by the read of its reply: there a step is the pair, and the stretch's first two
// and last two pairs are swept. A format's steps (boot region, allocation table, bitmap,
// root) write apart from each other, so each is a stretch of its own, swept at its ends.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sweep {

// The hex digits of a logged command that give its kind: opcode, sub-opcode and, in the
// vendor commands, form and area (the rest may carry an address, a nonce or a MAC).
inline constexpr std::size_t kKindHexDigits = 8;

// The commands of one drive's log to sweep, counting from 1 as a "cmd" fault does.
struct Stretches {
    unsigned commands = 0;        // the drive's commands in the log (SCSI and HID headers)
    std::vector<unsigned> swept;  // ascending
    unsigned folded = 0;          // commands inside stretches, not swept
};

// Every command but those inside a run of at least `minimum` (at least 5) consecutive
// steps, each one command or a protected page command with the read of its reply (F3 xx 07)
// after it, each step's commands of the kinds of the first step's (drive, LUN or HID header,
// direction and the first four CDB bytes: opcode, sub-opcode and, in the vendor commands,
// form and area), each answered as the first step's (status, code and notes; over HID
// every report line up to the next command), each
// addressing the sectors right after those of the command one step before where the CDB
// carries an address (FF 05 01, FF 42 00, the protected page commands F3 xx 11, 12 and 13):
// of such a stretch only the first two and the last two steps are swept. A run of single
// commands is taken before one of pairs. The log holds no data a command read, so reads
// whose data differ still count as answered alike.
Stretches FoldStretches(const std::vector<std::string>& log, const std::string& serial, unsigned minimum);

}  // namespace sweep
