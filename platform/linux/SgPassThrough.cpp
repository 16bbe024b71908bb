/*
 * Sends one SCSI command to an sg node through the SG_IO ioctl and translates the outcome. Execute
 * checks the arguments, opens the node, lets CheckTarget decide whether this command may go to it,
 * and then fills the header the kernel reads. Failures before the ioctl come back through Failed
 * with just an error code. After it, SgIoError merges errno, host and driver status into osError,
 * while the SCSI status and sense data are passed on separately.
 */
#include "platform/linux/SgPassThrough.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <climits>

#include "platform/SecureBytes.h"
#include "platform/UsbTopology.h"
#include "platform/WinError.h"
#include "platform/linux/FileHandle.h"
#include "platform/linux/SgResultTable.h"
#include "platform/linux/UsbIdentity.h"
#include "platform/linux/WinErrorFromErrno.h"

namespace platform {
namespace {

constexpr std::size_t kMaxCdb = 16;

int SgDirection(DataDirection direction, std::size_t length)
{
    // A command without data is sent as such even when the caller named a direction.
    if (length == 0) return SG_DXFER_NONE;
    switch (direction) {
    case DataDirection::kIn: return SG_DXFER_FROM_DEV;
    case DataDirection::kOut: return SG_DXFER_TO_DEV;
    default: return SG_DXFER_NONE;
    }
}

// The command block as the kernel takes it, wiped when the command is done: a vendor
// command may carry a password.
struct CommandCopy {
    std::array<std::uint8_t, kMaxCdb> bytes{};
    ~CommandCopy() { SecureWipe(bytes.data(), bytes.size()); }
};

ScsiResult Failed(int code)
{
    ScsiResult result;
    result.osError = code;
    return result;
}

}  // namespace

ScsiResult SgPassThrough::Execute(const std::string& target, std::span<const std::uint8_t> cdb, DataDirection direction,
                                  std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout)
{
    // The upper bound on cdb is the size of CommandCopy, and the one on buffer is what the
    // unsigned dxfer_len can hold.
    if (cdb.empty() || cdb.size() > kMaxCdb || direction > DataDirection::kNone || buffer.size() > UINT_MAX ||
        target.empty() || target.front() != '/') {
        return Failed(kErrorInvalidParameter);
    }
    const int opened = calls_.Open(target, O_RDWR | O_NONBLOCK);
    if (opened < 0) return Failed(WinErrorFromErrno(-opened));
    const FileHandle fd(calls_, opened);
    // The check uses the open descriptor rather than the path, so the node examined is the one
    // that gets the command.
    if (const int error = CheckTarget(fd.Get(), cdb); error != kErrorSuccess) return Failed(error);

    // Must stay in scope until the ioctl returns, as cmdp points into it.
    CommandCopy command;
    std::copy(cdb.begin(), cdb.end(), command.bytes.begin());
    ScsiResult result;
    // With kNone a buffer that was passed anyway is ignored.
    const std::size_t length = direction == DataDirection::kNone ? 0 : buffer.size();
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.cmd_len = static_cast<unsigned char>(cdb.size());
    header.cmdp = command.bytes.data();
    header.dxfer_direction = SgDirection(direction, length);
    header.dxfer_len = static_cast<unsigned>(length);
    header.dxferp = length ? buffer.data() : nullptr;
    header.mx_sb_len = static_cast<unsigned char>(result.sense.size());
    header.sbp = result.sense.data();
    // The header takes milliseconds: 5 s becomes 5000, and a negative time becomes 0.
    header.timeout = static_cast<unsigned>(std::clamp<std::int64_t>(timeout.count(), 0, UINT_MAX));

    const int done = calls_.Ioctl(fd.Get(), SG_IO, &header);
    result.osError = SgIoError(done < 0 ? -done : 0, header.host_status, header.driver_status);
    // After a failed ioctl the header's result fields are not used.
    if (done < 0) return result;
    // A CHECK CONDITION can arrive with osError 0, since driver status 0x08 counts as success; the
    // caller has to look at scsiStatus and the sense bytes.
    result.scsiStatus = header.status;
    result.senseLength = std::min<std::size_t>(header.sb_len_wr, result.sense.size());
    const auto resid = static_cast<std::size_t>(std::clamp<int>(header.resid, 0, static_cast<int>(length)));
    // resid is what was not transferred: 96 bytes asked with resid 60 give 36.
    result.transferred = length - resid;
    return result;
}

int SgPassThrough::CheckTarget(int fd, std::span<const std::uint8_t> cdb)
{
    struct stat status {};
    if (const int error = calls_.Fstat(fd, status); error < 0) return WinErrorFromErrno(-error);
    // st_rdev, used below to find the USB device, names a device just for device nodes.
    if (!S_ISCHR(status.st_mode)) return kErrorInvalidParameter;
    if (IsNeutralCommand(cdb)) return kErrorSuccess;
    const auto owner = UsbIdentityOfCharDevice(tree_, major(status.st_rdev), minor(status.st_rdev));
    // A node whose USB identity cannot be found is refused like one that is not admitted.
    if (!owner || !MayReceiveVendorCommands(owner->vendorId, owner->productId)) return kErrorAccessDenied;
    return kErrorSuccess;
}

}  // namespace platform
