/*
 * Serves one SCSI request from its frame. HandleScsi reads the fields, finds the drive and LUN
 * behind the target and builds the log line. Run then lets a fault act on the command, and Execute
 * gets the reply from the drive's model or the shared commands. A request that cannot be read
 * throws RequestError, while a failure of the drive comes back inside the ScsiAnswer as an osError
 * or a status.
 */
#include "emulator/Requests.h"

#include <algorithm>

#include "emulator/Hex.h"
#include "emulator/SharedCommands.h"
#include "platform/WinError.h"
#include "platform/emulated/WireFields.h"

namespace emulator {
namespace {

using platform::DataDirection;

constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kRequestSense = 0x03;

// The answer of a fault that hits a SCSI command; nothing when the command runs on.
std::optional<ScsiReply> PlayScsiFault(Emulator& emulator, Drive& drive, const Fault& fault)
{
    // The listed kinds are left to the caller: the first two are answered below, and kLoseAnswer
    // is handled in Run, because the command must be carried out first. A code that PlayFault
    // returns becomes the osError of an otherwise empty reply.
    if (const auto code = PlayFault(emulator, drive, fault, {"check-condition", "never-ready", kLoseAnswer})) {
        ScsiReply r;
        r.osError = *code;
        return r;
    }
    if (fault.kind == "check-condition") return ScsiReply::CheckConditionWith(fault.sense);
    if (fault.kind == "never-ready") return ScsiReply::CheckCondition(sense::kNotReady, 0x04, 0x01);
    return std::nullopt;
}

// The model is asked first and so can answer a shared command in its own way; AnswerSharedCommand
// replies only when the model returns nothing.
ScsiReply Execute(Drive& drive, const ScsiRequest& request)
{
    if (auto reply = drive.Model()->Scsi(drive, request)) return std::move(*reply);
    return AnswerSharedCommand(drive, request);
}

// Needs a CDB of at least one byte, since the opcode is read from it; HandleScsi has checked that.
ScsiReply Run(Emulator& emulator, Drive& drive, const ScsiRequest& request)
{
    drive.BeginRequest(std::nullopt);
    drive.CountCommand();
    // A drive that is not ready still answers INQUIRY and REQUEST SENSE.
    const bool identify = request.cdb[0] == kInquiry || request.cdb[0] == kRequestSense;
    if (auto fault = emulator.Faults().Take(drive.Serial(), "scsi", request.cdb, identify ? "never-ready" : "")) {
        // Tested before PlayScsiFault, so that a parked request returns its real reply without a
        // fault being played on it.
        if (emulator.Parks().Mark(*fault)) {
            drive.Note("answer parked");
            return Execute(drive, request);
        }
        if (auto reply = PlayScsiFault(emulator, drive, *fault)) return std::move(*reply);
        // The sense data must be stored here: the reply that replaces the real one has status 0,
        // so HandleScsi will not store any.
        if (fault->kind == kLoseAnswer) {
            // Carried out, then the answer never reaches the host: its own time-out runs out.
            if (const ScsiReply done = Execute(drive, request); done.status == 2) drive.LastSense(request.lun) = done.sense;
            drive.Note("answer lost");
            ScsiReply lost;
            lost.osError = platform::kErrorSemTimeout;
            return lost;
        }
    }
    // Also reached with a fault that neither PlayScsiFault nor the branch above answered; the
    // command is still executed then.
    return Execute(drive, request);
}

// "in 512 10s": what the host asked to move and how long it would wait.
void AppendTransfer(std::string& line, DataDirection direction, std::size_t length, std::uint64_t timeoutMs)
{
    line += direction == DataDirection::kIn ? "in " : direction == DataDirection::kOut ? "out " : "none ";
    line += std::to_string(length);
    line += ' ';
    // Whole seconds are shortened: 10000 gives "10s", while 1500 stays "1500ms".
    line += timeoutMs % 1000 == 0 ? std::to_string(timeoutMs / 1000) + "s" : std::to_string(timeoutMs) + "ms";
}

}  // namespace

ScsiAnswer HandleScsi(Emulator& emulator, const platform::emulated::CborFields& m)
{
    const std::string_view target = NeedText(m, "target");
    const std::span<const std::uint8_t> cdb = NeedBytesView(m, "cdb", 16);
    const auto direction = static_cast<DataDirection>(NeedUint(m, "direction", 2));
    const std::size_t length = NeedUint(m, "length", platform::emulated::kMaxFrame);
    // The field is required for data out only. In the other directions it is not looked at, and
    // the empty span makes the data-out length 0 in the answer.
    const std::span<const std::uint8_t> data = direction == DataDirection::kOut
                                                   ? NeedBytesView(m, "data", platform::emulated::kMaxFrame)
                                                   : std::span<const std::uint8_t>();
    // Unlike the fields above, a timeout that cannot be read counts as 0 instead of ending the
    // request.
    const std::uint64_t timeoutMs = m.Uint("timeout", UINT32_MAX).value_or(0);
    // The code below reads cdb[0] to choose how the command is logged and served, so an empty CDB
    // must stop here.
    if (cdb.empty()) throw RequestError("empty CDB");

    // Adds the host's limits to the reply; EncodeScsiAnswer uses them to cut data in and to cap
    // the transferred count.
    const auto answer = [&](ScsiReply reply) {
        return ScsiAnswer{std::move(reply), direction, direction == DataDirection::kIn ? length : 0, data.size()};
    };
    const auto failed = [&](int code) {
        ScsiReply r;
        r.osError = code;
        return answer(std::move(r));
    };
    const auto lun = emulator.ByTarget(target);
    // LogRequest needs a drive, so an unknown target is answered without a log line.
    if (!lun) return failed(platform::kErrorFileNotFound);
    Drive& drive = *lun->drive;
    std::string what;
    what.reserve(96);  // the line of a shared command in one piece
    what.append("scsi lun").append(std::to_string(lun->index)).append(" ");
    if (IsSharedCommand(cdb[0])) {
        AppendHex(what, cdb);
    } else {
        what += drive.Model()->DescribeCommand(cdb);
    }
    what += ' ';
    AppendTransfer(what, direction, direction == DataDirection::kOut ? data.size() : length, timeoutMs);
    // An unplugged drive never gets to Run: the attempt is logged, but no command is counted and
    // no fault is taken.
    if (!drive.Plugged()) {
        LogRequest(emulator, drive, what, platform::kErrorDeviceNotConnected);
        return failed(platform::kErrorDeviceNotConnected);
    }
    const ScsiRequest request{static_cast<unsigned>(lun->index), cdb, direction, data,
                              direction == DataDirection::kIn ? length : 0, timeoutMs};
    ScsiReply reply = Run(emulator, drive, request);
    // Copied, not moved, because the reply still carries its sense data to the host.
    if (reply.status == 2) drive.LastSense(lun->index) = reply.sense;
    if (reply.status != 0) what += " status " + std::to_string(reply.status);
    LogRequest(emulator, drive, what, reply.osError);
    emulator.FinishRequest(drive);
    return answer(std::move(reply));
}

}  // namespace emulator
