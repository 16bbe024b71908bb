// How an SG_IO exchange ended, as one WinError code: the errno of the ioctl, else the
// host adapter's status, else the driver's. 0 means the command completed and its
// SCSI status speaks (ScsiResult::Code negates it).
#pragma once

#include <cstdint>

namespace platform {

int SgIoError(int ioctlErrno, std::uint16_t hostStatus, std::uint16_t driverStatus);

}  // namespace platform
