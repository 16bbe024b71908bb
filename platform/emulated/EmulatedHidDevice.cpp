#include "platform/emulated/EmulatedHidDevice.h"

#include <algorithm>

#include "platform/WinError.h"
#include "platform/emulated/WireFields.h"

namespace platform::emulated {

EmulatedHidDevice::~EmulatedHidDevice()
{
    Call("hid.close");
}

Message EmulatedHidDevice::Call(const char* op, Message fields)
{
    fields["op"] = op;
    fields["handle"] = handle_;
    return connection_.Call(std::move(fields));
}

template <class TakeReply>
int EmulatedHidDevice::CallWithReport(const char* op, std::span<const std::uint8_t> report, TakeReply read)
{
    int code = kErrorDeviceNotConnected;
    const auto write = [&](RequestFrame& f) {
        f.Begin(3);
        f.Text("op", op);
        f.Uint("handle", handle_);
        f.Bytes("report", report);
    };
    connection_.CallFrame(write, [&](const CborFields& reply) { code = read(reply); });
    return code;
}

int EmulatedHidDevice::CopyReply(const Message& reply, const char* key, std::span<std::uint8_t> buffer,
                                 std::size_t& copied)
{
    if (const int code = CodeOf(reply); code != 0) return code;
    const auto bytes = BytesView(reply, key, buffer.size());
    if (!bytes) return kErrorGenFailure;  // missing, or longer than the buffer
    std::copy(bytes->begin(), bytes->end(), buffer.begin());
    copied = bytes->size();
    return kErrorSuccess;
}

int EmulatedHidDevice::Write(std::span<const std::uint8_t> report, std::size_t& written)
{
    written = 0;
    if (report.empty() || report.size() > caps_.outputReportLength) return kErrorInvalidParameter;
    return CallWithReport("hid.write", report, [&](const CborFields& reply) {
        const int code = CodeOf(reply);
        if (code == 0) written = reply.Uint("written", report.size()).value_or(0);
        return code;
    });
}

int EmulatedHidDevice::Read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout, std::size_t& read)
{
    read = 0;
    if (report.size() < caps_.inputReportLength) return kErrorInvalidParameter;
    const auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 0));
    return CopyReply(Call("hid.read", {{"length", report.size()}, {"timeout", ms}}), "report", report, read);
}

int EmulatedHidDevice::SetFeature(std::span<const std::uint8_t> report)
{
    if (report.empty() || report.size() > caps_.featureReportLength) return kErrorInvalidParameter;
    return CallWithReport("hid.set-feature", report, [](const CborFields& reply) { return CodeOf(reply); });
}

int EmulatedHidDevice::GetFeature(std::span<std::uint8_t> report)
{
    if (report.empty() || report.size() > caps_.featureReportLength) return kErrorInvalidParameter;
    std::size_t copied = 0;
    const int code = CopyReply(Call("hid.get-feature", {{"reportId", report[0]}, {"length", report.size()}}), "report",
                               report, copied);
    if (code == kErrorSuccess) std::fill(report.begin() + static_cast<std::ptrdiff_t>(copied), report.end(), 0);
    return code;
}

int EmulatedHidDevice::GetIndexedString(std::uint8_t index, std::span<std::uint8_t> buffer)
{
    if (buffer.empty()) return kErrorInvalidParameter;
    const Message reply = Call("hid.string", {{"index", index}});
    if (const int code = CodeOf(reply); code != 0) return code;
    const auto text = BytesField(reply, "string", kMaxFrame);
    if (!text) return kErrorGenFailure;
    // As much of the text as fits, then a terminating zero where there is room.
    std::fill(buffer.begin(), buffer.end(), 0);
    std::copy_n(text->begin(), std::min(text->size(), buffer.size()), buffer.begin());
    return kErrorSuccess;
}

void EmulatedHidDevice::DrainInput()
{
    Call("hid.drain");
}

}  // namespace platform::emulated
