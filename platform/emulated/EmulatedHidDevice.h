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
    int Read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout, std::size_t& read) override;
    int SetFeature(std::span<const std::uint8_t> report) override;
    int GetFeature(std::span<std::uint8_t> report) override;
    int GetIndexedString(std::uint8_t index, std::span<std::uint8_t> buffer) override;
    void DrainInput() override;

private:
    Message Call(const char* op, Message fields = Message::object());
    // A report's bytes go in the connection's frame, which is wiped after the call; read
    // answers the reply's code (1167 when the emulator is gone).
    template <class TakeReply>
    int CallWithReport(const char* op, std::span<const std::uint8_t> report, TakeReply read);
    // Copies the reply's "key" bytes into the buffer when they fit; 0 or a WinError code.
    static int CopyReply(const Message& reply, const char* key, std::span<std::uint8_t> buffer, std::size_t& copied);

    EmulatorConnection& connection_;
    const std::uint64_t handle_;
    const HidCaps caps_;
    const HidAttributes attributes_;
};

}  // namespace platform::emulated
