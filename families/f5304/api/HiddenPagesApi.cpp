// Password-protected hidden-area pages and continuous access. Callers number pages from 0;
// device page p + 1 carries page p. Page commands: FF <sub> 00 <page LE16> <password, 7 bytes>.
#include <cstring>

#include "families/f5304/api/Dov5304Api.h"
#include "families/f5304/api/SdkState.h"
#include "sdk/commands/CommandBlock.h"

namespace f5304 {
namespace {

constexpr std::uint32_t kTimeoutSeconds = 10;
constexpr std::uint32_t kPasswordBytes = 7;

// Each value is sent as the command's second byte and is also what FailureCode expects back as the
// status.
enum Sub : std::uint8_t { kWrite = 0x62, kRead = 0x63, kOpen = 0x64, kProtect = 0x65, kDisable1 = 0x66,
                          kDisable2 = 0x67, kClear = 0x69 };

// Null is tested first, and a length of 0 or above 7 is refused rather than cut.
bool PasswordOk(const char* password, DWORD length) { return password != nullptr && length >= 1 && length <= kPasswordBytes; }

// The descriptor's page count and the range check, in 64 bits so that no sum wraps.
int CheckRange(CUDVDevice_FPD& device, DWORD firstPage, DWORD pageCount)
{
    std::uint32_t pages = 0;
    if (device.GetStatusU16(&pages) != 0) return 23;
    const std::int64_t p = pages, first = firstPage, count = pageCount;
    if (p == 0) return 24;
    // With 10 pages reported, callers can reach pages 0 to 8, which are device pages 1 to 9. First
    // 8 with count 1 passes (8 + 1 + 1 = 10), while count 2 gives 11 and returns 27. A count of 0
    // passes if the start is in range, and the page loops then do nothing.
    if (first > p - 2) return 25;
    if (count + 1 > p) return 26;
    if (first + count + 1 > p) return 27;
    return 0;
}

std::uint32_t PageCommand(CUDVDevice_FPD& device, std::uint8_t sub, DWORD page, const std::uint8_t* password,
                          std::uint8_t direction, std::uint8_t* data)
{
    sdkcmd::CommandBlock cdb{0xFF, sub, 0x00};
    // Page 258 goes out as 259, bytes 03 01.
    cdb.PutLE16(3, static_cast<std::uint16_t>(page + 1));
    // Seven bytes are copied whatever the password's length, so the pointer must come from a
    // buffer at least that long, such as PagePassword's. The clear command passes null and skips
    // this.
    if (password != nullptr) cdb.Copy(5, password, kPasswordBytes);
    return device.Send(cdb.data(), direction, data, data != nullptr ? 512 : 0, kTimeoutSeconds);
}

// The failed command's last error: code when its status names the command, else 0xFFFF.
std::uint16_t FailureCode(CUDVDevice_FPD& device, std::uint8_t sub)
{
    std::uint16_t code = 0, status = 0;
    // Ask directly after the failed command, before another one can replace the stored error. A
    // status naming a different command means the code is not about this failure; 0xFFFF matches
    // none of the callers' cases and so gives their general error.
    if (device.ReadLastError(&code, &status) != 0 || status != sub) return 0xFFFF;
    return code;
}

// Runs pages under the unlocked device, relocking when this call unlocked it.
template <class PerPage>
int Unlocked(CUDVDevice_FPD& device, DWORD pageCount, PerPage perPage)
{
    std::uint8_t state = 0;
    std::uint32_t cls = 0, length = 0;
    sdkcmd::WipedBlock<16> key;
    // The key is received only because the call delivers it; what matters here is that the device
    // is unlocked. On failure no page is touched.
    const int unlocked = device.UnlockWithDeviceKey(false, key.data(), &length, &state, &cls);
    if (unlocked != 0) return unlocked;
    int result = 0;
    // Stops at the first page that fails and returns its error. Pages done before it keep their
    // change; nothing is rolled back.
    for (DWORD i = 0; i < pageCount && result == 0; ++i) result = perPage(i);
    // Runs after a failed page as well, so perPage must report errors by its return value. The
    // relock's own result is dropped in favour of the pages' result.
    if (state == 1) device.Relock();
    return result;
}

int Protect(CUDVDevice_FPD& device, DWORD page, const std::uint8_t* password, BYTE mode)
{
    if (mode != 1 && mode != 2 && mode != 3) return 20;
    // Mode 1 sends only kProtect, mode 2 only kOpen, and mode 3 both in that order. If kOpen fails
    // in mode 3, the protection just set stays.
    if (mode != 2 && PageCommand(device, kProtect, page, password, kNoData, nullptr) != 0) {
        const std::uint16_t code = FailureCode(device, kProtect);
        return code == 2 ? 49 : code == 4 ? 85 : 52;
    }
    if (mode != 1 && PageCommand(device, kOpen, page, password, kNoData, nullptr) != 0) {
        const std::uint16_t code = FailureCode(device, kOpen);
        // The same mapping as for kProtect, so in mode 3 the result does not tell which of the two
        // commands failed.
        return code == 2 ? 49 : code == 4 ? 85 : 52;
    }
    return 0;
}

int Disable(CUDVDevice_FPD& device, DWORD page, const std::uint8_t* password, BYTE mode)
{
    // Sends one disable command and translates its failure; both halves share this table.
    const auto step = [&](std::uint8_t sub) -> int {
        if (PageCommand(device, sub, page, password, kNoData, nullptr) == 0) return 0;
        switch (FailureCode(device, sub)) {
        case 2: return 56;
        case 4: return 85;
        case 8: return 53;
        case 10: return 57;
        default: return 60;
        }
    };
    if (mode != 1 && mode != 2 && mode != 3) return 20;
    // Mode 1 sends kDisable1, mode 2 kDisable2, and mode 3 both, the second only after the first
    // succeeded.
    if (mode != 2) {
        if (const int r = step(kDisable1); r != 0) return r;
    }
    return mode != 1 ? step(kDisable2) : 0;
}

// Keeps the password in a fixed block, so that PageCommand can copy its full seven-byte field even
// when the caller's string is shorter.
struct PagePassword {
    explicit PagePassword(const char* password, DWORD length)
    {
        if (password != nullptr) std::memcpy(bytes.data(), password, length < kPasswordBytes ? length : kPasswordBytes);
    }
    sdkcmd::WipedBlock<16> bytes;
};

}  // namespace

int DOV_SetPWS_ProtectHidden(char letter, DWORD firstPage, DWORD pageCount, const char* password,
                             DWORD passwordLength, BYTE mode)
{
    ApiDevice device;
    // The drive is opened before the arguments are checked, so an open error wins over a bad
    // password. CheckRange needs the open device in any case.
    if (const int opened = device.Open(letter); opened != 0) return opened;
    if (!PasswordOk(password, passwordLength)) return 20;
    if (const int range = CheckRange(*device, firstPage, pageCount); range != 0) return range;
    const PagePassword field(password, passwordLength);
    // The lambda only borrows device and field, which outlive it because Unlocked finishes its
    // loop before returning.
    return Unlocked(*device, pageCount, [&](DWORD i) { return Protect(*device, firstPage + i, field.bytes.data(), mode); });
}

int DOV_DisablePWS_ProtectHidden(char letter, DWORD firstPage, DWORD pageCount, const char* password,
                                 DWORD passwordLength, BYTE mode)
{
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    if (!PasswordOk(password, passwordLength)) return 20;
    if (const int range = CheckRange(*device, firstPage, pageCount); range != 0) return range;
    const PagePassword field(password, passwordLength);
    return Unlocked(*device, pageCount, [&](DWORD i) { return Disable(*device, firstPage + i, field.bytes.data(), mode); });
}

int DOV_ClearPWS_ProtectHidden(char letter, DWORD firstPage, DWORD pageCount)
{
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    if (const int range = CheckRange(*device, firstPage, pageCount); range != 0) return range;
    return Unlocked(*device, pageCount, [&](DWORD i) -> int {
        if (PageCommand(*device, kClear, firstPage + i, nullptr, kNoData, nullptr) == 0) return 0;
        const std::uint16_t code = FailureCode(*device, kClear);
        // The clear command has its own table: code 8 gives 85 here, while Disable returns 85 for
        // code 4.
        return code == 2 ? 53 : code == 8 ? 85 : 81;
    });
}

namespace {

// Shared frame of the page read and write. Unlike the password calls it does not go through
// Unlocked: the password travels in each page's command. A failure ends the loop, and pages
// already transferred stay transferred.
template <class Transfer>
int Pages(char letter, DWORD firstPage, DWORD pageCount, const void* buffer, const char* password, DWORD length,
          Transfer transfer)
{
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    // Only null is caught here; the buffer must hold 512 bytes for each page asked for.
    if (buffer == nullptr || !PasswordOk(password, length)) return 20;
    if (const int range = CheckRange(*device, firstPage, pageCount); range != 0) return range;
    const PagePassword field(password, length);
    for (DWORD i = 0; i < pageCount; ++i) {
        if (const int r = transfer(*device, firstPage + i, field.bytes.data(), i); r != 0) return r;
    }
    return 0;
}

}  // namespace

int DOV_ReadProtectHidden(char letter, DWORD firstPage, DWORD pageCount, BYTE* buffer, const char* password,
                          DWORD passwordLength)
{
    return Pages(letter, firstPage, pageCount, buffer, password, passwordLength,
                 [&](CUDVDevice_FPD& device, DWORD page, const std::uint8_t* pw, DWORD i) -> int {
                     // Page i of the request lands at byte 512 * i, so the fourth page starts at
                     // 1536. The index is widened before the multiplication so that the product is
                     // formed in std::size_t.
                     if (PageCommand(device, kRead, page, pw, kDataIn, buffer + 512 * std::size_t{i}) == 0) return 0;
                     switch (FailureCode(device, kRead)) {
                     case 2: return 56;
                     case 4: return 85;
                     case 8: return 53;
                     case 10: return 57;
                     default: return 28;
                     }
                 });
}

int DOV_WriteProtectHidden(char letter, DWORD firstPage, DWORD pageCount, const BYTE* data, const char* password,
                           DWORD passwordLength)
{
    return Pages(letter, firstPage, pageCount, data, password, passwordLength,
                 [&](CUDVDevice_FPD& device, DWORD page, const std::uint8_t* pw, DWORD i) -> int {
                     sdkcmd::StagingBlock sector;
                     // The caller's data is const while PageCommand takes a writable pointer, so
                     // each page is sent from a copy.
                     sector.Copy(0, data + 512 * std::size_t{i}, 512);
                     if (PageCommand(device, kWrite, page, pw, kDataOut, sector.data()) == 0) return 0;
                     switch (FailureCode(device, kWrite)) {
                     case 2: return 56;
                     // Codes 4 and 8 map the other way round from the read, where 4 gives 85 and 8
                     // gives 53, so the two switches cannot be merged.
                     case 4: return 53;
                     case 8: return 85;
                     case 10: return 57;
                     default: return 32;
                     }
                 });
}

int DOV_OpenContinuousAccess(char letter)
{
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    std::uint8_t state = 0;
    std::uint32_t cls = 0, length = 0;
    sdkcmd::WipedBlock<16> key;
    // Returns without relocking, so the unlocked state outlasts this call until something relocks
    // the device, as DOV_CloseContinuousAccess does.
    return device->UnlockWithDeviceKey(false, key.data(), &length, &state, &cls);
}

int DOV_CloseContinuousAccess(char letter, DWORD mode)
{
    // Checked before the drive is opened, so a mode other than 2 sends nothing.
    if (mode != 2) return 20;
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    return device->Relock();
}

}  // namespace f5304
