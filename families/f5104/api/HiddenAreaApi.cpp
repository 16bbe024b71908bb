// The protected hidden-area pages (one 512-byte page per command under its password) and
// the raw hidden area (512-byte sectors of area 0xFF, guarded by its password state).
#include <algorithm>
#include <array>
#include <cstring>

#include "families/f5104/Dov5104Api.h"
#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/HiddenBounds.h"
#include "families/f5104/api/SdkState.h"
#include "families/f5104/api/TokenDevice.h"
#include "platform/SecureBytes.h"
#include "sdk/services/CUDVDevice.h"

using namespace f5104;

namespace {

constexpr std::uint32_t kSector = 512;
// Largest run per block command, 128 sectors or 64 KiB.
constexpr std::uint32_t kChunk = 128;
constexpr std::uint32_t kMaxPagePassword = 7;
constexpr std::uint8_t kHiddenPartition = 255;
// Offset in the RD page of the unit that HidTransfer hands to the aligned write.
constexpr std::uint8_t kRdUnitByte = 75;

// The zero defaults matter: if no status is filled in, the sub-command matches no transfer and the
// failure maps to the general code.
struct Status {
    std::uint16_t status = 0;
    std::uint16_t sub = 0;
};

Status LastStatus(const CUDVDevice& device)
{
    Status s;
    device.GetLastCommandStatus(&s.status, &s.sub);
    return s;
}

// Page transfers: the write form maps statuses 4 and 8 the other way round from the read form.
std::uint32_t PageFailure(const CUDVDevice& device, bool write)
{
    // Reads the status of the device's last command, so nothing may be sent between the failed
    // transfer and this call. A status counts only when its sub-command is that of the transfer,
    // 0x62 for writing and 0x63 for reading; otherwise the result is 32 or 28.
    const Status s = LastStatus(device);
    const std::uint32_t other = write ? 32 : 28;
    if (s.sub != (write ? 0x62 : 0x63)) return other;
    switch (s.status) {
    case 2: return 56;
    case 4: return write ? 53 : 85;
    case 8: return write ? 85 : 53;
    case 10: return 57;
    default: return other;
    }
}

// Same scheme as PageFailure, but the sub-commands 261 and 262 do not fit a byte, so they need the
// 16-bit field. Statuses 4 and 8 give the same codes, 55 and 27, as the checks made before a raw
// transfer.
std::uint32_t RawFailure(const CUDVDevice& device, bool write)
{
    const Status s = LastStatus(device);
    const std::uint32_t other = write ? 32 : 28;
    if (s.sub != (write ? 261 : 262)) return other;
    switch (s.status) {
    case 4: return 55;
    case 8: return 27;
    case 16: return 85;
    default: return other;
    }
}

// Shared body of the two protected-page calls. Pages go one by one and the first failure ends the
// call, so pages before it are already written, or already copied to the caller.
std::uint32_t ProtectedTransfer(char token, DWORD firstPage, DWORD count, BYTE* data, const BYTE* password,
                                DWORD passwordLength, bool write)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (data == nullptr || passwordLength > kMaxPagePassword) return kDovBadArgument;
    if (CUDVDevice_Base::CheckBuffer(password, passwordLength) != 0) return kDovBadArgument;
    CUDVDevice device;
    const std::uint32_t opened = OpenTokenDevice(token, device);
    if (opened != kDovOk) return opened;
    std::uint32_t total = 0;
    if (device.GetStatusU16(&total) != 0) return kDovTableUnreadable;
    // The whole range is checked before the first page command, so a range that runs past the end
    // transfers nothing.
    const std::uint32_t bounds = CheckPageBounds(total, firstPage, count);
    if (bounds != kDovOk) return bounds;
    platform::SecureBytes key(16);
    // The limit of 7 checked above keeps this copy inside the 16-byte buffer.
    std::memcpy(key.data(), password, passwordLength);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Device page 0 is reserved, so caller pages 0, 1 and 2 are device pages 1, 2 and 3.
        const auto page = static_cast<std::uint16_t>(firstPage + 1 + i);
        BYTE* at = data + std::size_t{kSector} * i;
        if (write) {
            if (device.WriteProtectHiddenPageWithPassword(key.data(), page, at) != 0) return PageFailure(device, true);
        } else {
            // The page is read into a local buffer first, so a failed read leaves the caller's
            // bytes for that page untouched.
            std::array<std::uint8_t, kSector> buffer{};
            if (device.ReadProtectHiddenPageWithPassword(key.data(), page, buffer.data()) != 0) {
                return PageFailure(device, false);
            }
            std::memcpy(at, buffer.data(), buffer.size());
        }
    }
    return kDovOk;
}

// Sectors in runs of at most 128 through the block commands of area 0xFF.
std::uint32_t ChunkedTransfer(const CUDVDevice& device, DWORD first, DWORD count, BYTE* data, bool write,
                              std::uint32_t chunk)
{
    // With chunk 128, a count of 300 goes out as runs of 128, 128 and 44. The bounds check in
    // RawTransfer keeps first + done from wrapping. Runs before a failed one are not undone.
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min(chunk, count - done);
        BYTE* at = data + std::size_t{kSector} * done;
        const std::uint32_t sent = write ? device.WriteCDROMBlocks(at, first + done, n)
                                         : device.ReadCDROMBlocks(at, first + done, n);
        if (sent != 0) return RawFailure(device, write);
        done += n;
    }
    return kDovOk;
}

// Chooses the transfer by the RD page's unit byte. With 0 or 0xFF there, sectors go one at a time
// through the block commands; otherwise a write is a single aligned call that is given the unit,
// and reads go in runs of at most 128.
std::uint32_t HidTransfer(CUDVDevice& device, DWORD first, DWORD count, BYTE* data, bool write)
{
    std::array<std::uint8_t, CUDVDevice_Base::kPageSize> rd{};
    if (device.ReadInfoPage("RD", rd.data()) != 0) return kDovPageUnreadable;
    const std::uint8_t unit = rd[kRdUnitByte];
    if (unit == 0 || unit == 0xFF) return ChunkedTransfer(device, first, count, data, write, 1);
    if (write) {
        return device.WriteBlocksAlignedAlt(kHiddenPartition, first, count, data, unit) != 0 ? RawFailure(device, true)
                                                                                             : kDovOk;
    }
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min(kChunk, count - done);
        if (device.ReadBlocksHID(kHiddenPartition, first + done, n, data + std::size_t{kSector} * done) != 0) {
            return RawFailure(device, false);
        }
        done += n;
    }
    return kDovOk;
}

// Checks the password state and the range before any sector is moved, then picks the HID or the
// block path by the SDK's HID-only setting.
std::uint32_t RawTransfer(char token, DWORD first, DWORD count, BYTE* data, bool write)
{
    auto lock = SdkLock();
    if (!Sdk().initialised) return kDovNotInitialised;
    if (data == nullptr) return kDovBadArgument;
    CUDVDevice device;
    const std::uint32_t opened = OpenTokenDevice(token, device);
    if (opened != kDovOk) return opened;
    std::uint8_t status[16] = {};
    std::uint32_t size = 0;
    // When the password status cannot be read but the status word can, the size stays 0 and the
    // bounds check answers 24, no such area. Only when both reads fail is it 23.
    if (device.GetPasswordStatus(kHiddenPartition, status) != 0) {
        std::uint32_t word = 0;
        if (device.ReadStatusWord(&word) != 0) return kDovTableUnreadable;
    } else {
        const auto le32 = [&](int at) {
            return static_cast<std::uint32_t>(status[at] | status[at + 1] << 8 | status[at + 2] << 16 |
                                              static_cast<std::uint32_t>(status[at + 3]) << 24);
        };
        // Word 1 not 0 means a password is set and word 2 of 0 that nobody is logged in, so the
        // transfer is refused here. Word 0 is the area's size in sectors.
        if (le32(4) != 0 && le32(8) == 0) return kDovHiddenLocked;
        size = le32(0);
    }
    const std::uint32_t bounds = CheckSectorBounds(size, first, count);
    if (bounds != kDovOk) return bounds;
    if (Sdk().hidOnly) return HidTransfer(device, first, count, data, write);
    return ChunkedTransfer(device, first, count, data, write, kChunk);
}

}  // namespace

DWORD DOV_WriteProtectHidden(char token, DWORD firstPage, DWORD count, const BYTE* data, const BYTE* password,
                             DWORD passwordLength)
{
    // The write form only reads the data.
    return ProtectedTransfer(token, firstPage, count, const_cast<BYTE*>(data), password, passwordLength, true);
}

DWORD DOV_ReadProtectHidden(char token, DWORD firstPage, DWORD count, BYTE* data, const BYTE* password,
                            DWORD passwordLength)
{
    return ProtectedTransfer(token, firstPage, count, data, password, passwordLength, false);
}

// A count of 0 still needs a buffer and a first sector inside the area; it then succeeds without
// reading a sector.
DWORD DOV_ReadHiddenArea(char token, DWORD firstSector, DWORD count, BYTE* data)
{
    return RawTransfer(token, firstSector, count, data, false);
}

DWORD DOV_WriteHiddenArea(char token, DWORD firstSector, DWORD count, const BYTE* data)
{
    return RawTransfer(token, firstSector, count, const_cast<BYTE*>(data), true);
}
