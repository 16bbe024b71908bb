/*
 * Sends one command block to a volume and folds the outcome into a single number. Both entry
 * points check the pointers, look up the pass-through target by letter or by handle, then share
 * Execute, which checks the CDB length and direction, runs the command and adjusts the caller's
 * buffer. Because of that order, a missing volume is reported ahead of a long CDB or a bad
 * direction.
 */
#include "sdk/commands/ScsiSend.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "sdk/commands/TransportConstants.h"

namespace {

constexpr std::uint8_t kMaxCdbLength = 16;
constexpr std::size_t kTestUnitReadySense = 18;

// The checks made before any device is looked up: 0 or the refusal.
std::uint32_t Refusal(const ScsiRequest& r)
{
    // A null buffer is accepted as long as length is 0.
    if (r.cdb == nullptr || (r.length != 0 && r.buffer == nullptr)) return kScsiBadArgument;
    return 0;
}

// The checks made once the volume is known.
std::uint32_t RequestRefusal(const ScsiRequest& r)
{
    if (r.cdbLength > kMaxCdbLength) return kScsiLongCdb;
    if (r.direction > kNoData) return kScsiBadDirection;
    return 0;
}

bool IsTestUnitReady(const ScsiRequest& r)
{
    return r.cdbLength >= 2 && r.cdb[0] == 0x00 && r.cdb[1] == 0x00;
}

std::uint32_t Execute(CommandContext& context, const std::string& target, const ScsiRequest& r, bool zeroFillInquiry)
{
    // Must precede the cast of direction below, which relies on a value of 0 to 2; the HID stream
    // directions 0x80 and 0x81 are refused here.
    if (const std::uint32_t refused = RequestRefusal(r); refused != 0) return refused;
    // A transfer of no bytes keeps its direction; it has no data phase.
    const bool hasData = r.direction != kNoData && r.length != 0;
    const std::span<std::uint8_t> data = hasData ? std::span(r.buffer, r.length) : std::span<std::uint8_t>();
    const platform::ScsiResult result =
        context.Devices().Scsi().Execute(target, std::span(r.cdb, r.cdbLength),
                                         static_cast<platform::DataDirection>(r.direction), data,
                                         std::chrono::seconds(r.timeoutSeconds));
    // 0x12 is INQUIRY. With length 96 and 36 bytes transferred, bytes 36 to 95 are cleared, so no
    // stale data passes for an answer.
    if (zeroFillInquiry && r.cdb[0] == 0x12 && hasData && result.transferred < r.length) {
        std::fill(r.buffer + result.transferred, r.buffer + r.length, 0);
    }
    // TEST UNIT READY moves no data, so its buffer carries the sense bytes back instead. 18 bytes
    // are written whatever length says, so a non-null buffer needs that room.
    if (IsTestUnitReady(r) && r.buffer != nullptr) {
        std::fill_n(r.buffer, kTestUnitReadySense, 0);
        std::copy_n(result.sense.begin(), std::min(result.senseLength, kTestUnitReadySense), r.buffer);
    }
    // The buffer is already filled in by now, on failure too. An OS error wins over the SCSI
    // status, which is returned negated: CHECK CONDITION, 2, becomes 0xFFFFFFFE.
    if (result.osError != 0) return static_cast<std::uint32_t>(result.osError);
    return static_cast<std::uint32_t>(-static_cast<std::int32_t>(result.scsiStatus));
}

}  // namespace

std::uint32_t SendScsiToLetter(CommandContext* context, char letter, const ScsiRequest& request)
{
    if (const std::uint32_t refused = Refusal(request); refused != 0) return refused;
    if (context == nullptr) return kScsiNoVolume;
    const std::optional<std::string> target = context->Devices().Letters().PassThroughTarget(letter);
    if (!target || target->empty()) return kScsiNoVolume;
    return Execute(*context, *target, request, true);
}

std::uint32_t SendScsiToHandle(CommandContext* context, DeviceHandle handle, const ScsiRequest& request)
{
    if (const std::uint32_t refused = Refusal(request); refused != 0) return refused;
    if (context == nullptr) return kScsiNoVolume;
    const std::optional<std::string> target = context->Volumes().PassThroughTarget(handle);
    if (!target) return kScsiNoVolume;
    // By handle, a short INQUIRY keeps the buffer's old tail.
    return Execute(*context, *target, request, false);
}
