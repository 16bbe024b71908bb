/*
 * Passes SCSI command blocks to the emulator and decodes what comes back. Execute checks the
 * arguments, asks the topology whether the target is admitted unless the command is neutral, and
 * then exchanges one frame whose reply goes through ReadScsiReply. In the result, osError tells
 * that the call itself failed, while scsiStatus and sense hold the device's own answer.
 */
#include "platform/emulated/EmulatedScsi.h"

#include <algorithm>

#include "platform/WinError.h"

namespace platform::emulated {

ScsiResult EmulatedScsi::Execute(const std::string& target, std::span<const std::uint8_t> cdb,
                                 DataDirection direction, std::span<std::uint8_t> buffer,
                                 std::chrono::milliseconds timeout)
{
    ScsiResult result;
    // The direction test relies on kNone being the last enumerator; it catches values cast from
    // outside the enum.
    if (cdb.empty() || cdb.size() > 16 || direction > DataDirection::kNone || buffer.size() > kMaxFrame / 2) {
        result.osError = kErrorInvalidParameter;
        return result;
    }
    // Neutral commands skip the look-up altogether, so they also reach a target that no snapshot
    // has shown.
    if (!IsNeutralCommand(cdb)) {
        const auto admitted = topology_.IsAdmittedTarget(target);
        if (!admitted || !*admitted) {
            result.osError = admitted ? kErrorAccessDenied : kErrorFileNotFound;
            return result;
        }
    }
    const bool out = direction == DataDirection::kOut;
    const auto write = [&](RequestFrame& f) {
        // Only data out adds the seventh field, so this count and the Tail call below must change
        // together.
        f.Begin(out ? 7 : 6);
        f.Text("op", "scsi");
        f.Text("target", target);
        f.Bytes("cdb", cdb);
        f.Uint("direction", static_cast<unsigned>(direction));
        f.Uint("length", direction == DataDirection::kNone ? 0 : buffer.size());
        f.Uint("timeout", static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 0)));
        if (out) f.Tail("data", buffer);
    };
    // The reply replaces the whole result; without one, only osError is set on the empty result.
    const auto read = [&](const CborFields& reply) { result = ReadScsiReply(reply, direction, buffer); };
    if (!connection_.CallFrame(write, read)) result.osError = kErrorDeviceNotConnected;
    return result;
}

ScsiResult ReadScsiReply(const CborFields& reply, DataDirection direction, std::span<std::uint8_t> buffer)
{
    ScsiResult result;
    if (const int code = CodeOf(reply); code != 0) {
        result.osError = code;
        return result;
    }
    const auto status = reply.Uint("status", 0xFF);
    const auto sense = reply.Bytes("sense", kMaxFrame);
    if (!status || !sense) {
        result.osError = kErrorGenFailure;
        return result;
    }
    result.scsiStatus = static_cast<std::uint8_t>(*status);
    result.senseLength = std::min(sense->size(), result.sense.size());
    std::copy_n(sense->begin(), result.senseLength, result.sense.begin());
    if (direction == DataDirection::kIn) {
        const auto data = reply.Bytes("data", buffer.size());
        // The status and sense stored above stay in the result, so callers must look at osError
        // first.
        if (!data) {  // missing, or more than the buffer holds
            result.osError = kErrorGenFailure;
            return result;
        }
        std::copy(data->begin(), data->end(), buffer.begin());
        result.transferred = data->size();
    } else if (direction == DataDirection::kOut) {
        // Unlike data in, a missing or excessive count does not fail the command; it reads as 0
        // bytes moved.
        result.transferred = reply.Uint("transferred", buffer.size()).value_or(0);
    }
    return result;
}

}  // namespace platform::emulated
