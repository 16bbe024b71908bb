// One vendor command as the flash firmware receives it, over SCSI or HID, and its answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "emulator/FaultTable.h"

namespace emulator::flash {

using Bytes = std::vector<std::uint8_t>;
using Cdb = std::array<std::uint8_t, 12>;

enum class Direction { kNone, kIn, kOut };

struct Command {
    Cdb cdb{};
    Direction direction = Direction::kNone;
    std::size_t length = 0;                 // bytes the host moves (data in: the room it gave)
    std::span<const std::uint8_t> dataOut;  // data out, `length` bytes
    unsigned lun = 0;                       // the LUN it was sent to; 0 over HID
    bool overHid = false;
    const Fault* fault = nullptr;  // a fault of the model's own kinds that hit it
};

// What the firmware answers. A refusal travels as CHECK CONDITION with its sense over
// SCSI and as a failing status report over HID; busy as error 31 over SCSI.
struct Outcome {
    enum class Kind { kDone, kRefused, kBusy };

    Kind kind = Kind::kDone;
    Bytes data;  // data in; the transport moves at most what the host asked for
    std::uint8_t key = 0, asc = 0, ascq = 0;
    // The firmware's status of the command, as the last-command record keeps it (0 done).
    std::uint16_t status = 0;
    // The sub-command the record keeps; none: CDB byte 1.
    std::optional<std::uint16_t> subCommand;

    static Outcome Done(Bytes data = {})
    {
        Outcome o;
        o.data = std::move(data);
        return o;
    }
    static Outcome Refused(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq = 0)
    {
        Outcome o;
        o.kind = Kind::kRefused;
        o.key = key;
        o.asc = asc;
        o.ascq = ascq;
        o.status = asc != 0 ? asc : 1;
        return o;
    }
    static Outcome Busy()
    {
        Outcome o;
        o.kind = Kind::kBusy;
        return o;
    }
    bool Ok() const { return kind == Kind::kDone; }
};

// The refusals the firmware uses.
inline Outcome UnknownCommand() { return Outcome::Refused(0x05, 0x20); }  // invalid command operation code
inline Outcome InvalidField() { return Outcome::Refused(0x05, 0x24); }    // invalid field in CDB
inline Outcome OutOfRange() { return Outcome::Refused(0x05, 0x21); }      // LBA out of range
inline Outcome WriteProtected() { return Outcome::Refused(0x07, 0x27); }  // data protect
inline Outcome MediumError() { return Outcome::Refused(0x03, 0x0C); }     // the image file failed

}  // namespace emulator::flash
