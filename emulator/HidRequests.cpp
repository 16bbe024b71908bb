/*
 * Carries out the "hid." requests of a session on the emulated drives. HandleHid opens a handle or
 * looks one up, checks that its drive is still the one that was opened, and passes the request to
 * the function for its operation. Those functions share a HidCall, which begins the request on the
 * drive, takes the armed fault, and in Finish logs the request and ends it. Where an operation
 * takes a fault, it does so before the model serves the request, so the fault can replace the
 * model's work or cut its result.
 */
#include "emulator/Requests.h"

#include <algorithm>

#include "platform/WinError.h"
#include "platform/emulated/WireFields.h"

namespace emulator {
namespace {

using platform::emulated::CborFields;

constexpr std::size_t kMaxReport = 4097;

HidAnswer Coded(int code)
{
    HidAnswer a;
    a.code = code;
    return a;
}

HidAnswer Written(std::size_t n)
{
    HidAnswer a;
    a.written = n;
    return a;
}

HidAnswer WithReport(std::vector<std::uint8_t> report)
{
    HidAnswer a;
    a.report = std::move(report);
    return a;
}

// UTF-16LE text of a string descriptor (its two header bytes dropped).
std::vector<std::uint8_t> Utf16Of(const std::vector<std::uint8_t>& descriptor)
{
    // A descriptor of two bytes or fewer gives an empty text. The test also keeps begin() + 2 from
    // passing the end of a shorter one.
    return descriptor.size() > 2 ? std::vector<std::uint8_t>(descriptor.begin() + 2, descriptor.end())
                                 : std::vector<std::uint8_t>{};
}

HidAnswer Open(Emulator& emulator, Session& session, const CborFields& m)
{
    Drive* drive = emulator.ByHidNode(std::string(NeedText(m, "node")));
    // An unknown node and an unplugged drive get the same code, and neither uses up a fault or
    // leaves a log line.
    if (drive == nullptr || !drive->Plugged()) return Coded(platform::kErrorFileNotFound);
    drive->BeginRequest(std::nullopt);
    int code = 0;
    if (auto fault = emulator.Faults().Take(drive->Serial(), "hid:open")) {
        // A fault that PlayFault gives no code for counts as 0, so the open goes on and succeeds.
        code = PlayFault(emulator, *drive, *fault).value_or(0);
    }
    LogRequest(emulator, *drive, "hid.open", code);
    if (code != 0) return Coded(code);
    const std::uint64_t handle = emulator.NewId();
    // The handle keeps the drive's generation at this moment. Reachable compares it later, so the
    // handle does not carry over to another generation of the same drive.
    session.hids[handle] = {drive, drive->Generation()};
    // Relies on a drive found by its HID node having a HID part in its configuration; the optional
    // is not tested here.
    const BankHid& hid = *drive->Config().hid;
    HidAnswer reply;
    reply.opened = HidOpened{handle,           drive->Config().vendorId, drive->ProductId(), drive->Serial(),
                             hid.inputLength,  hid.outputLength,         hid.featureLength,  hid.usagePage,
                             hid.usage};
    return reply;
}

// One request on an open handle: the fault of its selector first, then the operation.
class HidCall {
public:
    // Building the call begins the request on the drive, so there must be one HidCall for each
    // request that is to be logged and counted as its own. The operation's name is kept as a view
    // and has to outlive the call.
    HidCall(Emulator& emulator, Drive& drive, std::string_view op) : emulator_(emulator), drive_(drive), op_(op)
    {
        drive.BeginRequest(std::nullopt);
    }

    // The fault for the operation, when one hits; common kinds are answered at once.
    std::optional<Fault> TakeFault(std::string_view selector, std::span<const std::uint8_t> cdb = {})
    {
        auto fault = emulator_.Faults().Take(drive_.Serial(), selector, cdb);
        if (!fault) return std::nullopt;
        if (emulator_.Parks().Mark(*fault)) {
            drive_.Note("answer parked");
            return std::nullopt;  // served as without a fault
        }
        // The kinds listed are left to the operations below. A fault that did get a code here is
        // still returned, so a caller must test Answered() before it looks at the fault's kind.
        answered_ = PlayFault(emulator_, drive_, *fault, {"drop", "late", "short", kLoseAnswer});
        if (!answered_ && drive_.ActiveFault()) return std::nullopt;  // the model's own kind
        return fault;
    }
    std::optional<int> Answered() const { return answered_; }
    // Whether a fault hit the request: played, handed to the model or returned.
    bool Hit(const std::optional<Fault>& fault) const { return fault || answered_ || drive_.ActiveFault(); }

    HidAnswer Finish(int code, const std::string& detail = "", HidAnswer reply = HidAnswer())
    {
        // The log line is the operation and its detail, for example "hid.string index 2". It is
        // written before the request is ended on the drive.
        LogRequest(emulator_, drive_, std::string(op_) + (detail.empty() ? "" : " " + detail), code);
        emulator_.FinishRequest(drive_);
        // Overrides whatever code the reply was built with, so the helpers that build replies can
        // leave it at 0.
        reply.code = code;
        return reply;
    }

private:
    Emulator& emulator_;
    Drive& drive_;
    std::string_view op_;
    std::optional<int> answered_;
};

// Sends one output report through its faults and then to the model. The answer's written count is
// the full size on success, 0 when the model refuses the report, and less than the size with code
// 0 when a fault cut it short.
HidAnswer Write(HidCall& h, Drive& drive, std::span<const std::uint8_t> report)
{
    // Answered before any fault is looked up, so an empty report leaves the armed faults for the
    // next one.
    if (report.empty()) return h.Finish(platform::kErrorInvalidParameter);
    const std::string detail = drive.Model()->DescribeReport(report, ReportKind::kOutput);
    // A command header meets the faults armed for its command first.
    std::optional<Fault> fault;
    const auto command = drive.Model()->ReportCommand(report);
    if (command) {
        drive.CountCommand();
        fault = h.TakeFault(kHidCommand, *command);
    }
    // The general selector is asked only when the command's own selector brought no hit, so a
    // report already hit does not use up a second fault.
    if (!h.Hit(fault)) fault = h.TakeFault("hid:write");
    if (h.Answered()) return h.Finish(*h.Answered(), detail);
    // A command whose answer is lost runs; the reports it queues, up to the next command
    // header, never reach the host. Another report's loss is its own answers only.
    const bool lose = fault && fault->kind == kLoseAnswer;
    // Set for every command header, to false as well: a command that is not hit ends the loss that
    // an earlier one began.
    if (command) drive.LoseInput(lose);
    const bool losing = drive.LosingInput();
    const bool loseThisOnly = lose && !command;
    // A dropped report is taken but never reaches the firmware; a short one is cut, and
    // the part that came is no report the firmware takes either.
    if (fault && !lose) {
        // With a report of 64 bytes, a "short" fault of length 10 tells the host 10, and a length
        // of 100 is held to 64. The other kinds that come here claim all 64. In each case the
        // model never sees the report.
        const std::size_t written =
            fault->kind == "short" ? std::min<std::size_t>(fault->length, report.size()) : report.size();
        return h.Finish(0, detail + " " + fault->kind, Written(written));
    }
    if (loseThisOnly) drive.LoseInput(true);
    const int code = drive.Model()->OutputReport(drive, report);
    // Puts back the state from before this report. If an earlier command's answers were already
    // being lost, they go on being lost; otherwise the loss ends with this report.
    if (loseThisOnly) drive.LoseInput(losing);
    return h.Finish(code, detail + (lose ? " answer lost" : ""), Written(code == 0 ? report.size() : 0));
}

// Being plugged is not enough: a drive that is present but has another generation than at the open
// is no longer what this handle stands for.
bool Reachable(const Session::HidHandle& handle)
{
    return handle.drive->Plugged() && handle.drive->Generation() == handle.generation;
}

// Each report in turn as a "hid.write" of its own, up to the first that fails or is cut
// short: the reports written whole, then that one's code or the bytes of it that went.
HidAnswer WriteReports(Emulator& emulator, const Session::HidHandle& handle, const CborFields& m)
{
    const auto reports = NeedByteStrings(m, "reports", platform::emulated::kMaxReportsPerWrite, kMaxReport);
    HidAnswer answer;
    // Set before the loop so that the host gets a count even when the first report fails.
    answer.whole = 0;
    for (const auto report : reports) {
        // Checked before each report, so a drive that goes away in the middle of the batch ends
        // it, with the reports already written still counted.
        if (!Reachable(handle)) {
            answer.code = platform::kErrorDeviceNotConnected;
            return answer;
        }
        // A new call for each report gives each its own faults and its own log line, as separate
        // writes would have.
        HidCall h(emulator, *handle.drive, "hid.write");
        const HidAnswer one = Write(h, *handle.drive, report);
        const std::uint64_t written = one.written.value_or(0);
        // With three reports of 64 bytes and the second cut to 10, the answer is whole 1, code 0
        // and written 10, and the third is not tried. When the report failed with a code, written
        // is left out.
        if (one.code != 0 || written < report.size()) {
            answer.code = one.code;
            if (one.code == 0) answer.written = written;
            return answer;
        }
        ++*answer.whole;
    }
    return answer;
}

HidAnswer Read(HidCall& h, Drive& drive, const CborFields& m)
{
    const std::size_t room = NeedUint(m, "length", kMaxReport);
    const auto fault = h.TakeFault("hid:read");
    if (h.Answered()) return h.Finish(*h.Answered());
    auto& input = drive.Input();
    // A "drop" loses the waiting report for good. Other kinds that end in the timeout below leave
    // it queued for the next read.
    if (fault && fault->kind == "drop" && !input.empty()) input.pop_front();
    // An empty queue is answered with the timeout at once; nothing waits here for a report to
    // arrive.
    if (input.empty() || (fault && fault->kind != "short")) return h.Finish(platform::kErrorSemTimeout);
    std::vector<std::uint8_t> report = std::move(input.front());
    input.pop_front();
    // The smallest limit wins: a report of 64 bytes, room for 32 and a short fault of 8 give 8
    // bytes. The rest is lost, since the report has already left the queue.
    report.resize(std::min<std::size_t>({report.size(), room, fault ? fault->length : report.size()}));
    const std::string detail = drive.Model()->DescribeReport(report, ReportKind::kInput);
    return h.Finish(0, detail, WithReport(std::move(report)));
}

HidAnswer SetFeature(HidCall& h, Drive& drive, const CborFields& m)
{
    const auto report = NeedBytesView(m, "report", kMaxReport);
    if (report.empty()) return h.Finish(platform::kErrorInvalidParameter);
    const std::string detail = drive.Model()->DescribeReport(report, ReportKind::kFeature);
    const auto fault = h.TakeFault("hid:set-feature");
    if (h.Answered()) return h.Finish(*h.Answered(), detail);
    // A fault that got no code of its own still tells the host success, while the model is not
    // given the report.
    return h.Finish(fault ? 0 : drive.Model()->SetFeature(drive, report), detail);
}

HidAnswer GetFeature(HidCall& h, Drive& drive, const CborFields& m)
{
    // The limit of 255 makes the narrowing to one byte lossless.
    const auto id = static_cast<std::uint8_t>(NeedUint(m, "reportId", 255));
    const std::size_t room = NeedUint(m, "length", kMaxReport);
    const auto fault = h.TakeFault("hid:get-feature");
    if (h.Answered()) return h.Finish(*h.Answered());
    // The data of a command whose answer is lost does not come either.
    if ((fault && fault->kind != "short") || drive.LosingInput()) return h.Finish(platform::kErrorSemTimeout);
    std::vector<std::uint8_t> report;
    const int code = drive.Model()->GetFeature(drive, id, room, report);
    // Cut after the model has answered, so a short fault changes only what the host sees, not what
    // the model did. The bytes go back even with a failing code.
    report.resize(std::min<std::size_t>({report.size(), room, fault ? fault->length : report.size()}));
    const std::string detail = drive.Model()->DescribeReport(report, ReportKind::kFeature);
    return h.Finish(code, detail, WithReport(std::move(report)));
}

HidAnswer IndexedString(HidCall& h, Drive& drive, const CborFields& m)
{
    const auto index = static_cast<std::uint8_t>(NeedUint(m, "index", 255));
    const std::string detail = "index " + std::to_string(index);
    // The returned fault is not used: only one answered with a code changes the outcome, and
    // otherwise the string is served whole.
    h.TakeFault("hid:string");
    if (h.Answered()) return h.Finish(*h.Answered(), detail);
    std::vector<std::uint8_t> text;
    // The model's own string goes before the one in the bank's table. It is made into a descriptor
    // first so that both sources lose their header in the same way.
    if (const auto fromModel = drive.Model()->HidString(drive, index)) {
        text = Utf16Of(StringDescriptorOf(*fromModel));
    } else if (const auto it = drive.Config().hid->strings.find(index); it != drive.Config().hid->strings.end()) {
        text = Utf16Of(it->second);
    } else {
        return h.Finish(platform::kErrorGenFailure, detail);  // the device stalls
    }
    HidAnswer reply;
    reply.string = std::move(text);
    return h.Finish(0, detail, std::move(reply));
}

}  // namespace

HidAnswer HandleHid(Emulator& emulator, Session& session, std::string_view op, const CborFields& m)
{
    if (op == "hid.open") return Open(emulator, session, m);
    // Handles are looked up in this session alone, and before the operation's name is checked, so
    // an unknown operation on an unknown handle is answered with a code instead of the exception
    // at the end.
    const auto it = session.hids.find(NeedUint(m, "handle", UINT64_MAX));
    if (it == session.hids.end()) return Coded(platform::kErrorInvalidParameter);
    Drive& drive = *it->second.drive;
    // Comes before the reachability check so that a handle can still be closed after its drive is
    // gone.
    if (op == "hid.close") {
        session.hids.erase(it);
        return Coded(0);
    }
    if (!Reachable(it->second)) return Coded(platform::kErrorDeviceNotConnected);
    // Must stay above the HidCall below, because WriteReports makes one for each report and
    // another here would begin a request of its own.
    if (op == "hid.write-reports") return WriteReports(emulator, it->second, m);
    HidCall h(emulator, drive, op);
    if (op == "hid.write") return Write(h, drive, NeedBytesView(m, "report", kMaxReport));
    if (op == "hid.read") return Read(h, drive, m);
    if (op == "hid.set-feature") return SetFeature(h, drive, m);
    if (op == "hid.get-feature") return GetFeature(h, drive, m);
    if (op == "hid.string") return IndexedString(h, drive, m);
    // Throws away the queued input reports without asking for a fault.
    if (op == "hid.drain") {
        drive.Input().clear();
        return h.Finish(0);
    }
    throw RequestError("unknown operation " + std::string(op));
}

}  // namespace emulator
