/*
 * Carries the report traffic of one emulator handle. Report calls write their fields straight into
 * the connection's frame through CallInFrame, while close, string and drain requests are built as
 * a Message by Call. Both add the handle to the request. Outgoing sizes are checked against caps_
 * before anything is sent, and reply sizes against the caller's buffer before anything is copied.
 */
#include "platform/emulated/EmulatedHidDevice.h"

#include <algorithm>

#include "platform/WinError.h"
#include "platform/emulated/WireFields.h"

namespace platform::emulated {

// The handle is given back through connection_, a plain reference, so the connection must outlive
// the device. The reply is dropped, as a destructor cannot return an error.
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

template <class WriteFields, class TakeReply>
int EmulatedHidDevice::CallInFrame(const char* op, std::size_t fields, WriteFields writeFields, TakeReply read)
{
    // Stays in force unless CallFrame runs the reply callback, so a lost connection needs no
    // branch of its own.
    int code = kErrorDeviceNotConnected;
    const auto write = [&](RequestFrame& f) {
        // Two for op and handle. The caller's count must match what writeFields writes: hid.read
        // passes 2 for length and timeout, so its frame begins with 4.
        f.Begin(2 + fields);
        f.Text("op", op);
        f.Uint("handle", handle_);
        writeFields(f);
    };
    connection_.CallFrame(write, [&](const CborFields& reply) { code = read(reply); });
    return code;
}

// Checks everything before the first byte is copied: on an error both the buffer and copied are as
// the caller left them.
int EmulatedHidDevice::CopyReply(const CborFields& reply, std::span<std::uint8_t> buffer, std::size_t& copied)
{
    if (const int code = CodeOf(reply); code != 0) return code;
    const auto bytes = reply.Bytes("report", buffer.size());
    if (!bytes) return kErrorGenFailure;  // missing, or longer than the buffer
    std::copy(bytes->begin(), bytes->end(), buffer.begin());
    copied = bytes->size();
    return kErrorSuccess;
}

int EmulatedHidDevice::Write(std::span<const std::uint8_t> report, std::size_t& written)
{
    written = 0;
    if (!FitsOutput(report)) return kErrorInvalidParameter;
    const auto fields = [&](RequestFrame& f) { f.Bytes("report", report); };
    return CallInFrame("hid.write", 1, fields, [&](const CborFields& reply) {
        const int code = CodeOf(reply);
        // A count that is missing or larger than the report is taken as 0, so written never
        // exceeds what was passed in.
        if (code == 0) written = reply.Uint("written", report.size()).value_or(0);
        return code;
    });
}

HidWrites EmulatedHidDevice::WriteReports(std::span<const std::span<const std::uint8_t>> reports)
{
    HidWrites done;
    while (done.whole < reports.size()) {
        // The reports up to one Write would refuse go; that one is refused as Write refuses it.
        auto run = reports.subspan(done.whole, std::min(reports.size() - done.whole, kMaxReportsPerWrite));
        // Cuts the run before the first report that does not fit. With five reports of which the
        // third is too long, the first pass sends two; the next starts at the third, finds an
        // empty run and returns whole = 2 with kErrorInvalidParameter.
        run = run.first(static_cast<std::size_t>(
            std::find_if_not(run.begin(), run.end(), [&](const auto r) { return FitsOutput(r); }) - run.begin()));
        if (run.empty()) {
            done.error = kErrorInvalidParameter;
            return done;
        }
        const HidWrites sent = SendReports(run);
        done.whole += sent.whole;
        // A request that was not carried out in full ends the loop, so no later report goes out
        // after a gap. The error can be 0 here, with written telling how much of the next report
        // went.
        if (sent.whole < run.size()) {
            done.error = sent.error;
            done.written = sent.written;
            return done;
        }
    }
    return done;
}

HidWrites EmulatedHidDevice::SendReports(std::span<const std::span<const std::uint8_t>> reports)
{
    HidWrites sent;
    const auto fields = [&](RequestFrame& f) { f.ByteStrings("reports", reports); };
    sent.error = CallInFrame("hid.write-reports", 1, fields, [&](const CborFields& reply) {
        const int code = CodeOf(reply);
        const auto whole = reply.Uint("whole", reports.size());
        if (!whole) return code;  // with code 0, as a write's reply without `written`: the first cut short
        // With four reports, code 0, whole = 2 and written = 10, the first two went completely and
        // reports[2] stopped after 10 bytes.
        sent.whole = *whole;
        // As Write reads a report's own reply.
        if (code == 0 && sent.whole < reports.size()) {
            sent.written = reply.Uint("written", reports[sent.whole].size()).value_or(0);
        }
        return code;
    });
    // A full count outranks the reply's code. The run must not be empty: 0 sent of 0 would match
    // here and hide a lost connection, which is why WriteReports returns before sending an empty
    // run.
    if (sent.whole == reports.size()) sent.error = 0;
    return sent;
}

int EmulatedHidDevice::Read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout, std::size_t& read)
{
    read = 0;
    if (report.size() < caps_.inputReportLength) return kErrorInvalidParameter;
    // A negative timeout becomes 0 first, since the cast to unsigned would turn it into an
    // enormous wait.
    const auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 0));
    const auto fields = [&](RequestFrame& f) {
        f.Uint("length", report.size());
        f.Uint("timeout", ms);
    };
    return CallInFrame("hid.read", 2, fields, [&](const CborFields& reply) { return CopyReply(reply, report, read); });
}

int EmulatedHidDevice::SetFeature(std::span<const std::uint8_t> report)
{
    if (report.empty() || report.size() > caps_.featureReportLength) return kErrorInvalidParameter;
    const auto fields = [&](RequestFrame& f) { f.Bytes("report", report); };
    return CallInFrame("hid.set-feature", 1, fields, [](const CborFields& reply) { return CodeOf(reply); });
}

int EmulatedHidDevice::GetFeature(std::span<std::uint8_t> report)
{
    if (report.empty() || report.size() > caps_.featureReportLength) return kErrorInvalidParameter;
    std::size_t copied = 0;
    const auto fields = [&](RequestFrame& f) {
        // The caller chooses the report by its id in the first byte; the reply's bytes then
        // overwrite the buffer from that byte on.
        f.Uint("reportId", report[0]);
        f.Uint("length", report.size());
    };
    const int code =
        CallInFrame("hid.get-feature", 2, fields, [&](const CborFields& reply) { return CopyReply(reply, report, copied); });
    // Clears what the reply did not fill: 20 bytes into a buffer of 64 leave bytes 20 to 63 zero.
    // After an error the buffer is left alone.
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
    // A text of 6 bytes in a buffer of 4 gives its first 4 bytes and no terminator, so callers
    // must go by the buffer's size and not search for a zero.
    std::copy_n(text->begin(), std::min(text->size(), buffer.size()), buffer.begin());
    return kErrorSuccess;
}

void EmulatedHidDevice::DrainInput()
{
    Call("hid.drain");
}

}  // namespace platform::emulated
