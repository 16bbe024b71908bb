/*
 * Sends string descriptor requests and resets to a USB device through libusb. Each request gets
 * the shared context, finds the device in a new list by bus and address, opens it, and closes it
 * on return through Handle. Nothing but the context outlives a request, and libusb errors leave as
 * WinError codes.
 */
#include "platform/linux/LibusbControl.h"

#include <libusb.h>

#include <memory>

#include "platform/WinError.h"

namespace platform {
namespace {

struct HandleCloser {
    void operator()(libusb_device_handle* h) const { libusb_close(h); }
};
using Handle = std::unique_ptr<libusb_device_handle, HandleCloser>;

// The 1 also drops the list's reference to each device. An open handle keeps its own reference, so
// OpenAt may free the list before the handle is used.
struct ListFreer {
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};
using DeviceList = std::unique_ptr<libusb_device*, ListFreer>;

int WinErrorFromLibusb(int error)
{
    switch (error) {
    case LIBUSB_SUCCESS: return kErrorSuccess;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND: return kErrorDeviceNotConnected;
    case LIBUSB_ERROR_ACCESS: return kErrorAccessDenied;
    case LIBUSB_ERROR_TIMEOUT: return kErrorSemTimeout;
    case LIBUSB_ERROR_INVALID_PARAM: return kErrorInvalidParameter;
    // Other errors end here, among them a stalled request (LIBUSB_ERROR_PIPE).
    default: return kErrorGenFailure;
    }
}

int OpenAt(libusb_context* context, const UsbAddress& at, Handle& handle)
{
    if (!context) return kErrorGenFailure;
    libusb_device** raw = nullptr;
    const ssize_t count = libusb_get_device_list(context, &raw);
    if (count < 0) return WinErrorFromLibusb(static_cast<int>(count));
    const DeviceList list(raw);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device* device = raw[i];
        // Both numbers must match, since a device address is unique only within its bus.
        if (libusb_get_bus_number(device) != at.bus || libusb_get_device_address(device) != at.device) continue;
        libusb_device_handle* opened = nullptr;
        if (const int error = libusb_open(device, &opened); error != LIBUSB_SUCCESS) return WinErrorFromLibusb(error);
        handle.reset(opened);
        return kErrorSuccess;
    }
    return kErrorDeviceNotConnected;
}

}  // namespace

libusb_context* LibusbControl::Context()
{
    // Runs once even when threads make their first requests together. A failed start is not tried
    // again: context_ stays null and OpenAt turns that into kErrorGenFailure.
    std::call_once(started_, [this] {
        if (libusb_init(&context_) != LIBUSB_SUCCESS) context_ = nullptr;
    });
    return context_;
}

LibusbControl::~LibusbControl()
{
    if (context_) libusb_exit(context_);
}

int LibusbControl::GetStringDescriptor(const UsbAddress& at, std::uint8_t index, std::uint16_t langId,
                                       std::uint16_t maxLength, std::vector<std::uint8_t>& reply)
{
    Handle handle;
    if (const int error = OpenAt(Context(), at, handle); error != kErrorSuccess) return error;
    reply.assign(maxLength, 0);
    const int got = libusb_get_string_descriptor(handle.get(), index, langId, reply.data(), maxLength);
    if (got < 0) return WinErrorFromLibusb(got);
    // Cuts the buffer to what the device sent: 18 bytes for a maxLength of 255 leave a reply of
    // 18.
    reply.resize(static_cast<std::size_t>(got));
    return kErrorSuccess;
}

int LibusbControl::Reset(const UsbAddress& at)
{
    Handle handle;
    if (const int error = OpenAt(Context(), at, handle); error != kErrorSuccess) return error;
    const int error = libusb_reset_device(handle.get());
    // NOT_FOUND: the device came back as a new one, which is what was asked for.
    return error == LIBUSB_ERROR_NOT_FOUND ? kErrorSuccess : WinErrorFromLibusb(error);
}

}  // namespace platform
