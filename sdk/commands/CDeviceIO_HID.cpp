/*
 * Routes a command by the kind of its target. Send passes anything that is not a HID path to
 * CDeviceIO_SCSI, while the stream calls serve HID paths only. All HID traffic ends in Exchange,
 * which packs the arguments and the object's settings into one request for RunHidExchange.
 */
#include "sdk/commands/CDeviceIO_HID.h"

#include "sdk/commands/CommandBlock.h"
#include "sdk/commands/HidExchange.h"

namespace {

// The stream calls take no timeout from their caller and use this one.
constexpr std::uint32_t kStreamTimeoutSeconds = 10;

}  // namespace

std::uint32_t CDeviceIO_HID::Send(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer,
                                  std::uint32_t length, std::uint32_t timeoutSeconds)
{
    if (cdb == nullptr) return kScsiBadArgument;
    sdkcmd::CommandBlock copy;  // wiped when done: the block may carry a password
    // Reads kCdbLength bytes whatever the command, so the caller's block must be at least that
    // long.
    copy.Copy(0, cdb, kCdbLength);
    if (GetKind() != kTargetHidPath) {
        return CDeviceIO_SCSI::Send(copy.data(), direction, buffer, length, timeoutSeconds);
    }
    // The local string keeps the characters behind c_str() alive during the exchange.
    const std::string path = GetDevicePath();
    return Exchange(path.c_str(), copy.data(), direction, length, buffer, timeoutSeconds);
}

std::uint32_t CDeviceIO_HID::WriteStream(const std::uint8_t* cdb, std::uint8_t* buffer, std::uint32_t length)
{
    if (GetKind() != kTargetHidPath) return 1;
    const std::string path = GetDevicePath();
    return Exchange(path.c_str(), cdb, kStreamOut, length, buffer, kStreamTimeoutSeconds);
}

std::uint32_t CDeviceIO_HID::ReadStream(const std::uint8_t* cdb, std::uint8_t* buffer, std::uint32_t length)
{
    if (GetKind() != kTargetHidPath) return 1;
    const std::string path = GetDevicePath();
    return Exchange(path.c_str(), cdb, kStreamIn, length, buffer, kStreamTimeoutSeconds);
}

std::uint32_t CDeviceIO_HID::Exchange(const char* path, const std::uint8_t* cdb, std::uint8_t direction,
                                      std::uint32_t length, std::uint8_t* buffer, std::uint32_t timeoutSeconds)
{
    // The context is dereferenced below, and an object made while the process had none holds null.
    if (!Context()) return kHidBadMode;
    HidExchangeRequest request;
    request.node = path != nullptr ? path : "";
    request.mode = GetHidMode();
    // The request borrows the block and the buffer by pointer, so both must stay valid until the
    // exchange returns.
    request.cdb = cdb;
    request.direction = direction;
    request.buffer = buffer;
    request.length = length;
    request.reportTimeout = std::chrono::seconds(timeoutSeconds);
    request.useNamedMutex = UsesNamedMutex();
    return RunHidExchange(*Context(), request);
}
