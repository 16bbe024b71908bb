// Waiting for a unit, its capacity, its sense data and its master boot record.
#include <chrono>
#include <cstring>

#include "sdk/services/CUDVDevice_Base.h"

namespace {

constexpr std::uint32_t kSenseSize = 18;
constexpr std::uint32_t kNoStop = 0x100;  // no sense byte equals it

// Both public waits end here and differ in the stop value alone. A result of 0 means the wait ran
// its course, even when the unit still isn't ready; 1 marks a missing sense buffer and 2 the HID
// path.
std::uint32_t WaitReady(CUDVDevice_Base& device, std::uint8_t wantSense, std::uint8_t* sense, std::uint32_t senseLength,
                        std::uint32_t retries, std::uint32_t waitMs, std::uint32_t stop)
{
    if (device.GetKind() == kTargetHidPath) return 2;
    if (wantSense != 0 && (sense == nullptr || senseLength == 0)) return 1;
    bool ready = false;
    // The first try comes on top of the retries: retries 3 gives up to four tests. The 64-bit
    // counter lets the loop end even for retries 0xFFFFFFFF, where a 32-bit one would wrap to 0.
    for (std::uint64_t attempt = 0; attempt <= retries && !ready; ++attempt) {
        std::uint8_t unitSense[kSenseSize] = {};
        ready = device.TestUnitReady(unitSense) == 0;
        // The whole of byte 2 is compared, so flag bits beside the sense key must match too.
        if (ready || unitSense[2] == stop) break;
        device.timer.Wait(std::chrono::milliseconds(waitMs));
    }
    if (!ready && wantSense != 0) device.RequestSense(sense, senseLength);
    return 0;
}

}  // namespace

std::uint32_t CUDVDevice_Base::WaitUnitReady(std::uint8_t wantSense, std::uint8_t* sense, std::uint32_t senseLength,
                                             std::uint32_t retries, std::uint32_t waitMs)
{
    return WaitReady(*this, wantSense, sense, senseLength, retries, waitMs, kNoStop);
}

std::uint32_t CUDVDevice_Base::WaitUnitReadyUntilSense(std::uint8_t wantSense, std::uint8_t* sense,
                                                       std::uint32_t senseLength, std::uint32_t retries,
                                                       std::uint32_t waitMs, std::uint8_t stop)
{
    return WaitReady(*this, wantSense, sense, senseLength, retries, waitMs, stop);
}

std::uint32_t CUDVDevice_Base::ReadCapacity(std::uint64_t* sectors, std::uint32_t* sectorSize) const
{
    if (sectors == nullptr || sectorSize == nullptr) return 1;
    std::uint8_t answer[8] = {};
    const std::uint32_t result = CSCSICommander::ReadCapacity(answer);
    if (result != 0) return result;
    const std::uint32_t lastLba = GetBE32(answer);
    const std::uint32_t blockLength = GetBE32(answer + 4);
    // Accepts multiples of 512 up to 65024; anything else returns 4 with both outputs untouched.
    if (blockLength == 0 || blockLength > 0xFFFF || blockLength % 512 != 0) return 4;
    *sectors = lastLba == 0 ? 0 : std::uint64_t{lastLba} + 1;
    *sectorSize = blockLength;
    return 0;
}

std::uint32_t CUDVDevice_Base::ReadDriveCapacity(char letter, std::uint64_t* sectors, std::uint32_t* sectorSize)
{
    return CUDVDevice_Base(letter, kNoHandle).ReadCapacity(sectors, sectorSize);
}

std::uint32_t CUDVDevice_Base::RequestSense(std::uint8_t* out, std::uint32_t length) const
{
    if (out == nullptr || length < kSenseSize) return 1;
    std::uint8_t answer[kSenseSize] = {};
    const std::uint32_t result = CSCSICommander::RequestSense(answer, kSenseSize, 0);
    // Copying after success keeps the caller's buffer unchanged on failure; 18 bytes are written
    // however long it is.
    if (result == 0) std::memcpy(out, answer, kSenseSize);
    return result;
}

std::uint32_t CUDVDevice_Base::CheckMbr(std::uint8_t area) const
{
    std::uint8_t sector[512] = {};
    // The vendor read, and with it the area, comes into play once the plain read has failed.
    if (ReadSectors(0, 1, sector) != 0 && ReadSectorsVendor(0, 1, sector, area) != 0) return 1;
    if (sector[510] != 0x55 || sector[511] != 0xAA) return 2;
    // The first partition entry starts at 446 and its sector count at 446 + 12 = 458, so four zero
    // bytes mean an empty first partition.
    if ((sector[458] | sector[459] | sector[460] | sector[461]) == 0) return 3;
    return 0;
}
