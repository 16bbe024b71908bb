// The device side of the HID command transport over a fake node, as a drive answers:
// a header output report announces the command; data follows in feature reports or in
// output and input reports; a status input report ends it (byte 7: 0 success). Tests
// read back what the drive was sent.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/HidDevice.h"
#include "tests/sdk/commands/FakeCommandDevices.h"

namespace commandstest {

struct HidDrive {
    // Attaches to the node: its caps decide the channel (usage page 0x0C usage 0x13:
    // feature reports; any other: output and input reports).
    explicit HidDrive(FakeHidNode& node);

    std::vector<Report> headers;   // every header received
    Report received;               // the data out received, in order
    Report answer;                 // what a data-in command reads (cut to the announced length)
    bool sectorLayout = false;     // data in: every 512-byte sector starts a new report
    std::uint8_t failure = 0;      // byte 7 of the status reports
    bool silent = false;           // never answers with a status report

private:
    void OnWrite(FakeHidNode& node, const Report& report);
    void OnHeader(FakeHidNode& node, const Report& header);
    void OnData(FakeHidNode& node, const std::uint8_t* payload, std::size_t n);
    void PushStatus(FakeHidNode& node, bool dataFollows);
    void PushDataIn(FakeHidNode& node, std::uint32_t length);

    bool feature_;
    std::size_t expectOut_ = 0;  // data-out bytes still to come
    std::size_t featureAt_ = 0;  // data-in bytes handed out by feature reports
    std::size_t featureIn_ = 0;  // of these announced
};

}  // namespace commandstest
