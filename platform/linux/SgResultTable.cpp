#include "platform/linux/SgResultTable.h"

#include "platform/WinError.h"
#include "platform/linux/WinErrorFromErrno.h"

namespace platform {
namespace {

struct StatusRow {
    std::uint16_t status;
    int code;
};

// Host adapter status (the kernel's DID_* values); others are a device failure.
constexpr StatusRow kHostTable[] = {
    {0x00, kErrorSuccess},             // DID_OK
    {0x01, kErrorDeviceNotConnected},  // DID_NO_CONNECT
    {0x02, kErrorGenFailure},          // DID_BUS_BUSY
    {0x03, kErrorSemTimeout},          // DID_TIME_OUT
    {0x04, kErrorDeviceNotConnected},  // DID_BAD_TARGET
    {0x05, kErrorGenFailure},          // DID_ABORT
    {0x0F, kErrorDeviceNotConnected},  // DID_TRANSPORT_FAILFAST: the transport is gone
};

// Driver status, low nibble (the kernel's DRIVER_* values); the high nibble holds
// suggestions only. DRIVER_SENSE says sense data came with a SCSI status.
constexpr StatusRow kDriverTable[] = {
    {0x00, kErrorSuccess},           // DRIVER_OK
    {0x01, kErrorGenFailure},        // DRIVER_BUSY
    {0x05, kErrorInvalidParameter},  // DRIVER_INVALID
    {0x06, kErrorSemTimeout},        // DRIVER_TIMEOUT
    {0x08, kErrorSuccess},           // DRIVER_SENSE
};

int Lookup(const auto& table, std::uint16_t status)
{
    for (const StatusRow& row : table) {
        if (row.status == status) return row.code;
    }
    return kErrorGenFailure;
}

}  // namespace

int SgIoError(int ioctlErrno, std::uint16_t hostStatus, std::uint16_t driverStatus)
{
    if (ioctlErrno != 0) return WinErrorFromErrno(ioctlErrno);
    if (const int host = Lookup(kHostTable, hostStatus); host != kErrorSuccess) return host;
    return Lookup(kDriverTable, driverStatus & 0x0F);
}

}  // namespace platform
