/*
 * Carries one command to a drive letter or an open volume handle by packing its arguments into a
 * request for SendScsiToLetter or SendScsiToHandle. Send chooses the path from the target kind,
 * and the other forms can be called directly with a CDB length of their own. Whatever the request
 * gives back is returned unchanged.
 */
#include "sdk/commands/CDeviceIO_SCSI.h"

#include "sdk/commands/ScsiSend.h"

namespace {

constexpr std::uint32_t kMaxBufferedLength = 65536;

}  // namespace

// The CDB length is fixed at kCdbLength here, so cdb must point to that many readable bytes even
// for a 6-byte command.
std::uint32_t CDeviceIO_SCSI::Send(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer,
                                   std::uint32_t length, std::uint32_t timeoutSeconds)
{
    switch (GetKind()) {
    case kTargetLetter:
        return SptdByLetter(GetLetter(), cdb, kCdbLength, direction, length, buffer, timeoutSeconds);
    case kTargetHandle:
        return SptdByHandle(GetHandle(), cdb, kCdbLength, direction, length, buffer, timeoutSeconds);
    case kTargetIndex:
        return kScsiBadArgument;
    default:
        return kNoTransport;
    }
}

std::uint32_t CDeviceIO_SCSI::SptdByLetter(char letter, const std::uint8_t* cdb, std::uint8_t cdbLength,
                                           std::uint8_t direction, std::uint32_t length, std::uint8_t* buffer,
                                           std::uint32_t timeoutSeconds)
{
    return SendScsiToLetter(Context().get(), letter, {cdb, cdbLength, direction, buffer, length, timeoutSeconds});
}

std::uint32_t CDeviceIO_SCSI::SptdByHandle(DeviceHandle handle, const std::uint8_t* cdb, std::uint8_t cdbLength,
                                           std::uint8_t direction, std::uint32_t length, std::uint8_t* buffer,
                                           std::uint32_t timeoutSeconds)
{
    return SendScsiToHandle(Context().get(), handle, {cdb, cdbLength, direction, buffer, length, timeoutSeconds});
}

std::uint32_t CDeviceIO_SCSI::SptByLetter(char letter, const std::uint8_t* cdb, std::uint8_t cdbLength,
                                          std::uint8_t direction, std::uint32_t length, std::uint8_t* buffer,
                                          std::uint32_t timeoutSeconds)
{
    // Checked before anything is sent: 65,536 bytes pass and 65,537 do not.
    if (length > kMaxBufferedLength) return kScsiBadArgument;
    return SptdByLetter(letter, cdb, cdbLength, direction, length, buffer, timeoutSeconds);
}
