/*
 * Turns a node's path into a ready HidrawDevice, or into null and a WinError code. After opening,
 * the steps work on the descriptor and not the path, so replacing the node meanwhile does not
 * change which device is asked. The owner's USB IDs are checked before the first HID request. A
 * refusal closes the descriptor through its handle, and success moves that handle into the device.
 */
#include "platform/linux/HidrawDevices.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

#include "platform/UsbTopology.h"
#include "platform/WinError.h"
#include "platform/linux/FileHandle.h"
#include "platform/linux/HidReportDescriptor.h"
#include "platform/linux/HidrawDevice.h"
#include "platform/linux/UsbIdentity.h"
#include "platform/linux/WinErrorFromErrno.h"

namespace platform {
namespace {

// Lets Open set the code and return null in one statement; error may be null.
std::unique_ptr<HidDevice> Refuse(int* error, int code)
{
    if (error) *error = code;
    return nullptr;
}

// The layout the device's report descriptor gives, or a WinError code.
int ReadLayout(Syscalls& calls, int fd, HidReportLayout& layout)
{
    int size = 0;
    if (const int n = calls.Ioctl(fd, HIDIOCGRDESCSIZE, &size); n < 0) return WinErrorFromErrno(-n);
    // The bound is the capacity of the value array in hidraw_report_descriptor.
    if (size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) return kErrorGenFailure;
    hidraw_report_descriptor descriptor{};
    // HIDIOCGRDESC reads from this field how many bytes to copy, so it is set before the call.
    descriptor.size = static_cast<__u32>(size);
    if (const int n = calls.Ioctl(fd, HIDIOCGRDESC, &descriptor); n < 0) return WinErrorFromErrno(-n);
    const auto parsed = ParseHidReportDescriptor({descriptor.value, descriptor.size});
    if (!parsed || !IsUsableHidLayout(*parsed)) return kErrorGenFailure;
    // Assigned last, so a failure leaves the caller's layout as it was.
    layout = *parsed;
    return kErrorSuccess;
}

}  // namespace

std::unique_ptr<HidDevice> HidrawDevices::Open(const std::string& node, int* error)
{
    if (node.empty() || node.front() != '/') return Refuse(error, kErrorInvalidParameter);
    // Nonblocking, or DrainInput would hang once the queue is empty.
    const int opened = calls_.Open(node, O_RDWR | O_NONBLOCK);
    if (opened < 0) return Refuse(error, WinErrorFromErrno(-opened));
    // Takes the descriptor over at once, so that every return below closes it.
    FileHandle fd(calls_, opened);
    struct stat status {};
    if (const int n = calls_.Fstat(fd.Get(), status); n < 0) return Refuse(error, WinErrorFromErrno(-n));
    // st_rdev names a device only for device nodes, so other files are turned away before it is
    // used.
    if (!S_ISCHR(status.st_mode)) return Refuse(error, kErrorInvalidParameter);
    const auto owner = UsbIdentityOfCharDevice(tree_, major(status.st_rdev), minor(status.st_rdev));
    // A node for which no USB owner is found is refused like one that is not admitted.
    if (!owner || !MayReceiveVendorCommands(owner->vendorId, owner->productId)) {
        return Refuse(error, kErrorAccessDenied);
    }
    HidReportLayout layout;
    if (const int code = ReadLayout(calls_, fd.Get(), layout); code != kErrorSuccess) return Refuse(error, code);
    hidraw_devinfo info{};
    if (const int n = calls_.Ioctl(fd.Get(), HIDIOCGRAWINFO, &info); n < 0) return Refuse(error, WinErrorFromErrno(-n));
    HidAttributes attributes{static_cast<std::uint16_t>(info.vendor), static_cast<std::uint16_t>(info.product),
                             owner->serial};
    if (error) *error = kErrorSuccess;
    return std::make_unique<HidrawDevice>(calls_, usb_, std::move(fd), layout, std::move(attributes), owner->address);
}

}  // namespace platform
