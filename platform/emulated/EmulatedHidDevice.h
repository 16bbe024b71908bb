// One open HID interface in the emulator. Reports are checked against the interface's
// lengths on the way out and on the way in.
#pragma once

#include "platform/HidDevice.h"
#include "platform/emulated/EmulatorConnection.h"

namespace platform::emulated {

class EmulatedHidDevice final : public HidDevice {
public:
    EmulatedHidDevice(EmulatorConnection& connection, std::uint64_t handle, HidCaps caps, HidAttributes attributes)
        : connection_(connection), handle_(handle), caps_(caps), attributes_(std::move(attributes))
    {
    }
    ~EmulatedHidDevice() override;

    HidCaps Caps() const override { return caps_; }
    HidAttributes Attributes() const override { return attributes_; }
    int Write(std::span<const std::uint8_t> report, std::size_t& written) override;
    // Up to kMaxReportsPerWrite reports a request.
    HidWrites WriteReports(std::span<const std::span<const std::uint8_t>> reports) override;
    int Read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout, std::size_t& read) override;
    int SetFeature(std::span<const std::uint8_t> report) override;
    int GetFeature(std::span<std::uint8_t> report) override;
    int GetIndexedString(std::uint8_t index, std::span<std::uint8_t> buffer) override;
    void DrainInput() override;

private:
    Message Call(const char* op, Message fields = Message::object());
    // A call in the connection's frame (wiped after it): op, the handle, then the given
    // number of fields that writeFields writes; read answers the reply's code (1167 when
    // the emulator is gone).
    template <class WriteFields, class TakeReply>
    int CallInFrame(const char* op, std::size_t fields, WriteFields writeFields, TakeReply read);
    bool FitsOutput(std::span<const std::uint8_t> report) const
    {
        return !report.empty() && report.size() <= caps_.outputReportLength;
    }
    // One request of reports that fit, none more than kMaxReportsPerWrite.
    HidWrites SendReports(std::span<const std::span<const std::uint8_t>> reports);
    // Copies the reply's "report" bytes into the buffer when they fit; 0 or a WinError code.
    static int CopyReply(const CborFields& reply, std::span<std::uint8_t> buffer, std::size_t& copied);

    EmulatorConnection& connection_;
    const std::uint64_t handle_;
    const HidCaps caps_;
    const HidAttributes attributes_;
};

}  // namespace platform::emulated
