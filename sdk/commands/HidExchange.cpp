/*
 * Runs one HID command from opening the node to judging the device's status report. RunHidExchange
 * checks the request and may take a named mutex, then Exchange writes a header report and moves
 * the data through feature reports or through input and output reports, as the device's usage
 * tells. The steps hand back a Phase, from which Run decides whether to finish, read one more
 * status report or send the whole command again. The last status report read is kept in status_,
 * and its byte 7 overrides an otherwise good result.
 */
#include "sdk/commands/HidExchange.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "frame/DWLogger.h"
#include "platform/NamedMutex.h"
#include "platform/WinError.h"
#include "sdk/commands/HidCommandHeader.h"
#include "sdk/commands/HidReports.h"
#include "sdk/commands/TransportConstants.h"

namespace {

using Report = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

constexpr int kAttempts = 10;
constexpr int kOpenTries = 6;
constexpr milliseconds kOpenRetryWait{500};
constexpr milliseconds kRecoveryWait{100};
constexpr milliseconds kStreamPoll{20};
constexpr milliseconds kStreamDeadline{5000};
constexpr std::uint8_t kRecoveryString = 6;
constexpr std::size_t kRecoveryStringBuffer = 14;
constexpr std::uint8_t kReadyString = 4;
constexpr std::size_t kReadyStringBuffer = 60;
constexpr std::size_t kReadyCharAt = 6;  // the fourth UTF-16 character
constexpr std::size_t kStatusDataFollows = 2;
constexpr std::size_t kStatusFailed = 7;
constexpr std::uint32_t kShortestInput = 8;  // the status report's byte 7 must be there
constexpr std::uint16_t kConsumerPage = 0x0C;
constexpr std::uint16_t kFeatureUsage = 0x13;
constexpr std::uint16_t kStreamUsage = 0x01;

// How one data phase ended.
struct Phase {
    // A non-zero result without ioError ends the command; with ioError, Run may start it afresh.
    std::uint32_t result = 0;
    bool ioError = false;     // an I/O call failed: the whole command goes again
    bool finalStatus = false; // the channel wants the status report read after the data
};

class Exchange {
public:
    Exchange(CommandContext& context, const HidExchangeRequest& request)
        : clock_(context.Clock()), hid_(context.Devices().Hid()), r_(request)
    {
    }

    // Makes up to 10 attempts, each with a newly opened device. An I/O error in the data phase
    // leads to another attempt, while short transfers, bad report lengths and a failed final
    // status read end the command at once, since sending it again is reserved for a broken data
    // phase.
    std::uint32_t Run()
    {
        std::uint32_t result = 0;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            // A status left from the previous attempt must not decide this one.
            status_.reset();
            if (!Open(result)) break;
            const Phase phase = DataPhase();
            result = phase.result;
            if (phase.finalStatus && result == 0 && !phase.ioError) {
                result = ReadFinalStatus();
                if (result != 0) break;
            }
            // This test comes before the retry, so when the device has already reported failure, a
            // later I/O error in the same attempt does not send the command again. Byte 7 exists
            // because UsableCaps demands input reports of at least 8 bytes.
            if (status_ && (*status_)[kStatusFailed] != 0) {
                result = kDeviceFailed;
                break;
            }
            if (!phase.ioError) break;
            Recover();
            device_.reset();
        }
        // When the device is already closed or never opened, this is just the 100 ms pause.
        if (result != 0) Recover();
        device_.reset();
        return result;
    }

private:
    // Six failed tries take 6 x 500 ms = 3 s of waiting, and Run then gives up without a further
    // attempt. After a late success result may still hold an earlier try's error; Run overwrites
    // it with the data phase's result.
    bool Open(std::uint32_t& result)
    {
        for (int tries = 0; tries < kOpenTries; ++tries) {
            int error = 0;
            device_ = hid_.Open(r_.node, &error);
            if (device_) {
                // A new handle sees no reports from before it was opened.
                device_->DrainInput();
                return true;
            }
            // A failed open that gives no error code still has to yield a non-zero result, or Run
            // would report success.
            result = static_cast<std::uint32_t>(error != 0 ? error : static_cast<int>(platform::kErrorGenFailure));
            clock_.SleepFor(kOpenRetryWait);
        }
        return false;
    }

    // Asks the device to drop a half-done exchange, and gives it time.
    void Recover()
    {
        if (device_) {
            std::uint8_t ignored[kRecoveryStringBuffer] = {};
            device_->GetIndexedString(kRecoveryString, ignored);
        }
        clock_.SleepFor(kRecoveryWait);
    }

    // Report lengths that cannot carry the header, a status byte 7 or a payload.
    bool UsableCaps(bool featureChannel) const
    {
        // The header is cut to the output report's length when it is built, so a shorter report
        // would silently lose CDB bytes.
        const std::uint32_t header = r_.mode == kHidModeTorm ? kTormHeaderLength : kPmapHeaderLength;
        if (caps_.outputReportLength < header || caps_.inputReportLength < kShortestInput) return false;
        // Byte 0 of a report is its ID, so 2 bytes are the least that carry data; this also keeps
        // the payload size in FeatureChannel above zero.
        return !featureChannel || caps_.featureReportLength >= 2;
    }

    Phase DataPhase()
    {
        caps_ = device_->Caps();
        const bool feature = caps_.usagePage == kConsumerPage && caps_.usage == kFeatureUsage;
        if (!UsableCaps(feature)) return {kHidBadReportLengths, false, false};
        return feature ? FeatureChannel() : ReportChannel();
    }

    // Bit 0x80 of the direction is the streaming flag and has to be masked off before any
    // comparison with the direction constants.
    std::uint8_t BaseDirection() const { return r_.direction & 0x7F; }
    bool HasData() const { return BaseDirection() != kNoData && r_.length != 0; }

    // A command without data announces length 0 and count 0, even if the request carries a length.
    Phase WriteHeader(std::uint32_t count)
    {
        const bool noData = BaseDirection() == kNoData;
        const platform::SecureBytes header =
            BuildHidCommandHeader(r_.mode, r_.cdb, noData ? 0 : r_.length, noData ? 0 : count,
                                  BaseDirection() == kDataIn ? 1 : 0, caps_.outputReportLength);
        return Write(header, kHidShortHeader);
    }

    Phase Write(std::span<const std::uint8_t> report, std::uint32_t shortCode)
    {
        std::size_t written = 0;
        if (const int error = device_->Write(report, written); error != 0) return IoError(error);
        // A short write is not marked as an I/O error, so it ends the command instead of repeating
        // it.
        if (written < report.size()) return {shortCode, false, false};
        return {};
    }

    static Phase IoError(int error) { return {static_cast<std::uint32_t>(error), true, false}; }

    // One input report of I bytes, within the command's time-out.
    Phase Read(Report& report)
    {
        report.assign(caps_.inputReportLength, 0);
        std::size_t read = 0;
        if (const int error = device_->Read(report, r_.reportTimeout, read); error != 0) return IoError(error);
        if (read < report.size()) return {kHidShortStatus, false, false};
        return {};
    }

    // status_ is replaced only by a report that was read whole; on failure Run returns the read's
    // error without looking at status_.
    std::uint32_t ReadFinalStatus()
    {
        Report status;
        const Phase phase = Read(status);
        if (phase.ioError) clock_.SleepFor(kRecoveryWait);
        if (phase.result == 0) status_ = std::move(status);
        return phase.result;
    }

    // The order is header, first status report, data, then a final status that Run reads because
    // finalStatus is set.
    Phase FeatureChannel()
    {
        const std::uint32_t payload = caps_.featureReportLength - 1;
        const std::uint32_t count = HasData() ? ReportsFor(r_.length, payload) : 0;
        if (Phase p = WriteHeader(count); p.result != 0) return p;
        Report status;
        if (Phase p = Read(status); p.result != 0) return p;
        // Kept before any data moves, so that Run can judge byte 7 even when the exchange stops
        // here. A zero byte 2 means no data phase follows, and the caller's buffer is left alone.
        status_ = status;
        // A command with a direction reads the final status also when it moves no bytes.
        if (status[kStatusDataFollows] == 0 || BaseDirection() == kNoData) return {};
        Report report(caps_.featureReportLength, 0);
        for (std::uint32_t i = 0, at = 0; i < count; ++i, at += payload) {
            // The last report may be partly filled: with a 64-byte payload and 130 bytes in all,
            // the third starts at 128 and carries 2.
            const std::uint32_t n = std::min(payload, r_.length - at);
            // Clearing sets the report ID to 0 and keeps the previous block's bytes out of the
            // tail of a short last report.
            std::fill(report.begin(), report.end(), 0);
            int error = 0;
            if (BaseDirection() == kDataIn) {
                error = device_->GetFeature(report);
                if (error == 0) std::copy_n(report.begin() + 1, n, r_.buffer + at);
            } else {
                std::copy_n(r_.buffer + at, n, report.begin() + 1);
                error = device_->SetFeature(report);
            }
            if (error != 0) return IoError(error);
        }
        return {0, false, true};
    }

    Phase ReportChannel()
    {
        const bool streams = caps_.usagePage == kConsumerPage && caps_.usage == kStreamUsage;
        // Streaming needs both the device's usage and the request's flag; otherwise the data goes
        // in plain reports.
        const bool stream = streams && (r_.direction & 0x80) != 0;
        const std::uint32_t in = caps_.inputReportLength - 1, out = caps_.outputReportLength - 1;
        std::uint32_t count = 0;
        // A stream out announces 0 reports in the header, although data reports follow.
        if (BaseDirection() == kDataOut) count = stream ? 0 : ReportsFor(r_.length, out);
        if (BaseDirection() == kDataIn) count = stream ? SectorStreamReports(r_.length, in) : ReportsFor(r_.length, in);
        if (Phase p = WriteHeader(count); p.result != 0) return p;
        if (!HasData()) return {0, false, true};
        // ReadData takes the status report itself, so this path does not ask Run for a final one.
        if (BaseDirection() == kDataIn) return ReadData(count, stream);
        if (stream) {
            if (Phase p = WaitStreamReady(); p.result != 0) return p;
        }
        const std::vector<Report> reports = PackReports({r_.buffer, r_.length}, caps_.outputReportLength);
        // The spans point into reports, which must stay alive and unchanged until WriteReports
        // returns.
        const std::vector<std::span<const std::uint8_t>> spans(reports.begin(), reports.end());
        const platform::HidWrites sent = device_->WriteReports(spans);
        if (sent.whole < spans.size()) return sent.error != 0 ? IoError(sent.error) : Phase{kHidShortData, false, false};
        return {0, false, true};
    }

    // The data reports and the status report after them.
    Phase ReadData(std::uint32_t count, bool stream)
    {
        // One more than the data needs, as the status report arrives last on the same pipe. The
        // caller's buffer is filled after all of them have been read, so a failed read leaves it
        // untouched.
        std::vector<Report> reports(count + 1);
        for (Report& report : reports) {
            if (Phase p = Read(report); p.result != 0) return p;
        }
        status_ = reports.back();
        reports.pop_back();
        const std::span<std::uint8_t> out(r_.buffer, r_.length);
        if (stream) {
            UnpackSectorReports(reports, caps_.inputReportLength - 1, out);
        } else {
            UnpackReports(reports, out);
        }
        return {};
    }

    // Before a sector stream out the device says it is ready in its string 4.
    Phase WaitStreamReady()
    {
        // Polls every 20 ms for up to 5 s. The string is looked at before the deadline is checked,
        // so a device that is ready at once costs no wait. Running out of time counts as a device
        // failure, not an I/O error, and the command is not repeated.
        const auto first = clock_.Now();
        for (;;) {
            std::uint8_t text[kReadyStringBuffer] = {};
            if (const int error = device_->GetIndexedString(kReadyString, text); error != 0) return IoError(error);
            if (text[kReadyCharAt] == '7') return {};
            if (clock_.Now() - first > kStreamDeadline) return {kDeviceFailed, false, false};
            clock_.SleepFor(kStreamPoll);
        }
    }

    platform::Clock& clock_;
    platform::HidDevices& hid_;
    // Held by reference: the request and the buffers it points to must outlive the exchange.
    const HidExchangeRequest& r_;
    std::unique_ptr<platform::HidDevice> device_;
    platform::HidCaps caps_;
    std::optional<Report> status_;
};

std::uint32_t ModeRefusal(const HidExchangeRequest& r)
{
    // The null test has to come first, since the group check below reads cdb[0]. A null buffer is
    // refused only when a direction and a length say that data would move.
    if (r.cdb == nullptr || (r.mode != kHidModeTorm && r.mode != kHidModePmap)) return kHidBadMode;
    const std::uint8_t group = r.mode == kHidModeTorm ? 0xFF : 0xF3;
    if (r.cdb[0] != group) return kHidGroupMismatch;
    if (r.length != 0 && r.buffer == nullptr && (r.direction & 0x7F) != kNoData) return kHidBadMode;
    return 0;
}

}  // namespace

// Gives the part after the last separator of either kind: "/dev/hidraw3" becomes "hidraw3", and a
// name without a separator stays whole.
std::string HidMutexName(const std::string& node)
{
    const std::size_t cut = node.find_last_of("/\\");
    return cut == std::string::npos ? node : node.substr(cut + 1);
}

std::uint32_t RunHidExchange(CommandContext& context, const HidExchangeRequest& request)
{
    if (const std::uint32_t refused = ModeRefusal(request); refused != 0) return refused;
    // Lives until the function returns, so the mutex covers every attempt, including the closing
    // and reopening of the device between them.
    std::optional<platform::NamedMutex> held;
    if (request.useNamedMutex) {
        if (request.node.empty()) return kHidNoPath;
        platform::NamedMutex::Failure failure = platform::NamedMutex::Failure::kError;
        std::string why;
        held = platform::NamedMutex::Acquire(context.LockDir(), HidMutexName(request.node), context.LockClock(),
                                             platform::NamedMutex::kDefaultTimeout, &failure, &why,
                                             [](const std::string& line) { DWLog("HID transport: " + line); });
        if (!held) {
            // Failures other than kError return the time-out code quietly; kError is printed with
            // its reason and returned as kHidBadMode.
            if (failure != platform::NamedMutex::Failure::kError) return kHidMutexTimeout;  // the wait failed
            std::printf("CreateMutex error: %d\n", platform::kErrorAccessDenied);
            std::fprintf(stderr, "%s\n", why.c_str());  // the lock folder or file refused, and why
            return kHidBadMode;
        }
    }
    return Exchange(context, request).Run();
}
