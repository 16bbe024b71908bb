/*
 * Carries out HID requests on an open hidraw descriptor and turns failures into WinError codes.
 * The Syscalls results are negative errno values, hence the sign changes before each conversion.
 * The lengths of the parsed layout bound the report buffers. Read and DrainInput both take input
 * through ReadQueued, which gives it the Windows form. The descriptor has to be nonblocking, since
 * draining ends at the first read that finds nothing.
 */
#include "platform/linux/HidrawDevice.h"

#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/WinError.h"
#include "platform/linux/UsbStrings.h"
#include "platform/linux/WinErrorFromErrno.h"

namespace platform {
namespace {

// A device that keeps sending cannot hold DrainInput forever.
constexpr int kMaxDrainedReports = 1024;

}  // namespace

// calls and usb are kept by reference and must outlive the device.
HidrawDevice::HidrawDevice(Syscalls& calls, UsbControl& usb, FileHandle fd, const HidReportLayout& layout,
                           HidAttributes attributes, UsbAddress address)
    : calls_(calls),
      usb_(usb),
      fd_(std::move(fd)),
      layout_(layout),
      attributes_(std::move(attributes)),
      address_(address)
{
}

HidCaps HidrawDevice::Caps() const
{
    return {layout_.inputLength, layout_.outputLength, layout_.featureLength, layout_.usagePage, layout_.usage};
}

int HidrawDevice::Write(std::span<const std::uint8_t> report, std::size_t& written)
{
    written = 0;
    // ID byte first (0 without IDs), at most one report.
    if (report.empty() || report.size() > layout_.outputLength) return kErrorInvalidParameter;
    const ssize_t n = calls_.Write(fd_.Get(), report);
    if (n < 0) return WinErrorFromErrno(static_cast<int>(-n));
    written = static_cast<std::size_t>(n);
    return kErrorSuccess;
}

// Needs a buffer of at least one byte: Read ensures it by the input length, DrainInput by its
// minimum of 2.
ssize_t HidrawDevice::ReadQueued(std::span<std::uint8_t> report)
{
    if (layout_.numbered) return calls_.Read(fd_.Get(), report);
    // Reads one byte further in to leave room for the ID: 64 bytes from hidraw fill 1 to 64 and
    // return as 65.
    const ssize_t n = calls_.Read(fd_.Get(), report.subspan(1));
    // Returned before the ID byte is counted, which would shift the error code by one.
    if (n < 0) return n;
    report[0] = 0;
    return n + 1;
}

int HidrawDevice::Read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout, std::size_t& read)
{
    read = 0;
    // Into a shorter buffer hidraw would copy only the start of a report, and the rest would be
    // lost.
    if (report.size() < layout_.inputLength) return kErrorInvalidParameter;
    short events = 0;
    // poll takes a negative timeout as waiting forever, so it becomes 0; one beyond int is cut to
    // INT_MAX.
    const int ready =
        calls_.Poll(fd_.Get(), POLLIN, static_cast<int>(std::clamp<std::int64_t>(timeout.count(), 0, INT_MAX)), events);
    if (ready < 0) return WinErrorFromErrno(-ready);
    if (ready == 0) return kErrorSemTimeout;
    // Comes before reading, so a lost device is reported as such even if POLLIN is set too.
    if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0) return kErrorDeviceNotConnected;
    const ssize_t n = ReadQueued(report);
    // The report poll announced may be gone by now; that counts as a timeout, not a failure.
    if (n == -EAGAIN) return kErrorSemTimeout;
    if (n < 0) return WinErrorFromErrno(static_cast<int>(-n));
    read = static_cast<std::size_t>(n);
    return kErrorSuccess;
}

int HidrawDevice::SetFeature(std::span<const std::uint8_t> report)
{
    if (report.empty() || report.size() > layout_.featureLength) return kErrorInvalidParameter;
    // The ioctl takes a writable pointer, and report is const.
    std::vector<std::uint8_t> copy(report.begin(), report.end());
    const int n = calls_.Ioctl(fd_.Get(), HIDIOCSFEATURE(copy.size()), copy.data());
    return n < 0 ? WinErrorFromErrno(-n) : kErrorSuccess;
}

int HidrawDevice::GetFeature(std::span<std::uint8_t> report)
{
    if (report.empty() || report.size() > layout_.featureLength) return kErrorInvalidParameter;
    // The kernel takes the wanted report ID from byte 0, so the caller sets it beforehand; the
    // answer overwrites the buffer.
    const int n = calls_.Ioctl(fd_.Get(), HIDIOCGFEATURE(report.size()), report.data());
    return n < 0 ? WinErrorFromErrno(-n) : kErrorSuccess;
}

int HidrawDevice::GetIndexedString(std::uint8_t index, std::span<std::uint8_t> buffer)
{
    if (buffer.size() < 2) return kErrorInvalidParameter;
    std::vector<std::uint8_t> text;
    if (const int error = ReadUsbString(usb_, address_, index, text); error != kErrorSuccess) return error;
    // Whole UTF-16 units, and room for the terminating zero unit.
    const std::size_t copied = std::min(text.size(), (buffer.size() - 2) & ~std::size_t{1});
    // A buffer of 9 bytes takes at most 6 of text. Zeroing the rest supplies the terminator and
    // leaves no old bytes behind.
    std::fill(std::copy_n(text.begin(), copied, buffer.begin()), buffer.end(), std::uint8_t{0});
    return kErrorSuccess;
}

void HidrawDevice::DrainInput()
{
    std::vector<std::uint8_t> scratch(std::max(layout_.inputLength, 2u));
    // Ends at an empty queue, an error or the limit, whichever comes first.
    for (int i = 0; i < kMaxDrainedReports && ReadQueued(scratch) > 0; ++i) {}
}

}  // namespace platform
