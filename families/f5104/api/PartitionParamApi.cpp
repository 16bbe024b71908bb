// The P parameter of a data partition (it blocks password changes, formats and resizes) and
// the device's partition size limits.
#include <array>

#include "families/f5104/Dov5104Api.h"
#include "families/f5104/api/AttributeChange.h"
#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/LockStateAccess.h"
#include "families/f5104/api/PartitionSteps.h"
#include "families/f5104/api/SdkState.h"
#include "families/f5104/api/TokenDevice.h"

using namespace f5104;

namespace {

constexpr std::uint8_t kRdUnitByte = 75;

// The extended status of the LUN: 0 or 21.
std::uint32_t ReadPParameter(const CUDVDevice& device, std::uint8_t lun, bool* set)
{
    // The flag is written only on success, so a caller must check the returned code before it
    // reads the flag.
    std::uint8_t extended[32] = {};
    if (device.GetPasswordStatusEx(lun, 0, extended, sizeof extended) != 0) return kDovPageUnreadable;
    *set = PParameterSet(extended);
    return kDovOk;
}

}  // namespace

DWORD DOV_GetPartitionLimits(char token, DWORD kind, DWORD* value)
{
    // Taken before the initialised flag is read and kept in scope until the return, so the whole
    // exchange with the device runs under it.
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (kind < 1 || kind > 3 || value == nullptr) return kDovBadArgument;
    CUDVDevice device;
    std::uint8_t u32 = 0;
    const std::uint32_t opened =
        OpenTokenDevice(token, device, {.wake = true, .checkIdentity = true, .u32Flag = &u32});
    if (opened != kDovOk) return opened;
    // Kind 2 is answered from the "RD" page alone and returns before the authorization, so it
    // needs no relock.
    if (kind == 2) {
        std::array<std::uint8_t, CUDVDevice_Base::kPageSize> rd{};
        if (device.ReadInfoPage("RD", rd.data()) != 0) return kDovPageUnreadable;
        *value = rd[kRdUnitByte];
        return kDovOk;
    }
    std::uint8_t state = 0;
    const std::uint32_t authorized = AuthorizeLockedDevice(device, false, kHiddenExchange, &state);
    if (authorized != kDovOk) return authorized;
    std::uint32_t size = 0;
    // Kinds 1 and 3 differ only in the partition type they ask about: data for 1, CD-ROM for 3.
    const bool read = device.QueryPartitionSize(kind == 1 ? kDataType : kCdromType, 0, 1, &size) == 0;
    // Comes before the read result is tested, so a device found in state 1 is relocked after a
    // failed query too.
    if (state == 1) RelockDevice(device);
    if (!read) return kDovPageUnreadable;
    *value = size;
    return kDovOk;
}

DWORD DOV_SetPartitionParam(char token, BYTE value, BYTE keepMounted)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (value > 1 || keepMounted > 1) return kDovBadArgument;
    CUDVDevice device;
    std::uint8_t lun = 0;
    // Refuses a CD-ROM drive's token, whereas DOV_GetPartitionParam accepts one on some layouts
    // and reads the data partition that goes with it.
    std::uint32_t r = OpenOwnDataLun(token, device, &lun);
    if (r != kDovOk) return r;
    bool set = false;
    if ((r = ReadPParameter(device, lun, &set)) != kDovOk) return r;
    // Nothing is written when the parameter already has the wanted value: value 1 on a set
    // parameter returns here and skips ChangePartition altogether.
    if (set == (value != 0)) return kDovOk;
    // The callback turns the SDK's 0 into true for success. It captures locals by reference, so it
    // is valid only while this call is running.
    return ChangePartition(device, token, keepMounted != 0, lun,
                           [&] { return device.SetPartitionParam(lun, value) == 0; });
}

DWORD DOV_GetPartitionParam(char token, BYTE* value)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (value == nullptr) return kDovBadArgument;
    CUDVDevice device;
    std::uint8_t lun = 0;
    std::uint32_t r = OpenQueriedDataLun(token, device, &lun);
    if (r != kDovOk) return r;
    bool set = false;
    if ((r = ReadPParameter(device, lun, &set)) != kDovOk) return r;
    *value = set ? 1 : 0;
    return kDovOk;
}
