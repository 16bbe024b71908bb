#include "platform/linux/WinErrorFromErrno.h"

#include <cerrno>

#include "platform/WinError.h"

namespace platform {
namespace {

struct ErrnoRow {
    int error;
    int code;
};

constexpr ErrnoRow kErrnoTable[] = {
    // The node or the device behind it is gone.
    {ENOENT, kErrorDeviceNotConnected},
    {ENODEV, kErrorDeviceNotConnected},
    {ENXIO, kErrorDeviceNotConnected},
    {ESHUTDOWN, kErrorDeviceNotConnected},
    {ENOMEDIUM, kErrorDeviceNotConnected},
    // Not ours to touch.
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EROFS, kErrorAccessDenied},
    {ETIMEDOUT, kErrorSemTimeout},
    // The request itself is wrong for this node.
    {EINVAL, kErrorInvalidParameter},
    {EFAULT, kErrorInvalidParameter},
    {EMSGSIZE, kErrorInvalidParameter},
    {ENOTTY, kErrorInvalidParameter},
    {E2BIG, kErrorInvalidParameter},
    {EOVERFLOW, kErrorInvalidParameter},
    {ENOTBLK, kErrorInvalidParameter},
};

}  // namespace

int WinErrorFromErrno(int error)
{
    if (error == 0) return kErrorSuccess;
    for (const ErrnoRow& row : kErrnoTable) {
        if (row.error == error) return row.code;
    }
    // Busy, I/O errors and everything else: the device failed the request.
    return kErrorGenFailure;
}

}  // namespace platform
