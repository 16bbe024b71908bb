// The firmware's side of the HID command exchange: a header output report, the data
// phase on the collection's channel, and status input reports (byte 7: 0 done, else the
// refusal's sense key). Channels: usage page 0x0C usage 0x13 moves data in feature
// reports (the status that answers the header has byte 2 = 0 when no data phase
// follows); every other collection in output and input reports, and 0x0C/0x01 also as
// sector streams (stream in: each 512-byte sector starts a report; stream out: the header
// announces no report count).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/flash/HidHeader.h"

namespace emulator::flash {

enum class HidChannel { kFeature, kStreams, kPlain };

HidChannel ChannelOf(std::uint16_t usagePage, std::uint16_t usage);

struct HidLengths {
    unsigned input = 0, output = 0, feature = 0;  // whole reports, ID byte included
};

// What the link asks of the firmware for a command it carries.
struct HidFirmware {
    // The refusal of a command, when the firmware refuses it before any data moves.
    std::function<std::optional<Outcome>(const Command&)> admit;
    // The answer of a command admitted before.
    std::function<Outcome(const Command&)> complete;
};

class HidLink {
public:
    HidLink(HidChannel channel, HidLengths lengths, HidTag tag) : channel_(channel), lengths_(lengths), tag_(tag) {}

    // An output report: a header or a data report of the command under way. `fault` is
    // a fault of the model's kinds that hit the report. Returns the input reports to queue.
    std::vector<Bytes> Output(std::span<const std::uint8_t> report, const Fault* fault, const HidFirmware& firmware);
    // Feature reports of the data phase; 0 or a WinError code (no data phase under way).
    int SetFeature(std::span<const std::uint8_t> report, const HidFirmware& firmware, std::vector<Bytes>& queued);
    int GetFeature(std::uint8_t id, Bytes& report, std::vector<Bytes>& queued);
    // Forgets a command under way.
    void Reset() { pending_.reset(); }

    // The CDB of a report that would open a command now.
    std::optional<Cdb> CommandOf(std::span<const std::uint8_t> report) const;
    // For the command log: the header's command and transfer, or "data"; never data bytes.
    std::string Describe(std::span<const std::uint8_t> report) const;

private:
    struct Pending {
        Command command;
        Bytes data;             // data out collected, or data in still to send
        std::size_t reports = 0;  // data reports still to come or to be fetched
        std::size_t payload = 0;  // data bytes per report
        std::size_t sent = 0;     // data in fetched so far (feature channel)
        std::optional<Outcome> refusal;
        std::optional<Fault> fault;
    };

    std::vector<Bytes> Open(const HidHeader& header, const Fault* fault, const HidFirmware& firmware);
    std::vector<Bytes> DataIn(Pending& p, const HidFirmware& firmware, bool stream);
    Bytes Status(const Outcome& outcome, bool dataFollows) const;
    Outcome Finish(Pending& p, const HidFirmware& firmware);

    HidChannel channel_;
    HidLengths lengths_;
    HidTag tag_;  // the header this firmware speaks
    std::optional<Pending> pending_;
};

}  // namespace emulator::flash
