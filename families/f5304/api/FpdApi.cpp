// The DOV_FPD_ calls: the fingerprint processor through the caller's sealed session.
#include <algorithm>
#include <cstring>

#include "families/f5304/api/Dov5304Api.h"
#include "families/f5304/api/FormatTargetHold.h"
#include "families/f5304/api/FpdCommandLayer.h"
#include "families/f5304/api/FpdFormat.h"
#include "families/f5304/api/FpdFrameCoding.h"
#include "families/f5304/api/FpdSession.h"
#include "families/f5304/api/SdkState.h"
#include "families/f5304/api/TokenDriveLetters.h"
#include "sdk/commands/CommandBlock.h"
#include "sdk/commands/DriveLetterMap.h"
#include "sdk/crypto/ByteOrder.h"

namespace f5304 {
namespace {

using Frame = sdkcmd::WipedBlock<512>;
constexpr std::size_t kRecordSize = 72;       // FpRecordRequest as the processor takes it
constexpr std::size_t kListRecordSize = 67;   // FpNameList's records
constexpr std::size_t kNameSize = 64;
constexpr std::uint8_t kSecureLogout = 1;     // the authentication control that also closes the secure LUN

// Results at or below 93 pass; above, the call's own failure code.
int Above93(int result, int failure) { return result > 93 ? failure : result; }

// The prologue of the calls that open the secure area or identify: the secure-area LUN from
// the "INFO" page's layout, -1 when it names none (a layout without one, or an unknown one
// in HID mode). 0; 93 page unreadable; 34 unknown layout (unless in HID mode).
int SecureLun(CUDVDevice_FPD& device, int* lun)
{
    std::uint8_t page[CUDVDevice_Base::kPageSize] = {};
    if (device.ReadInfoPage("INFO", page) != 0) return 93;
    std::uint32_t count = 0;
    int cdrom = -1, publicArea = -1;
    if (CUDVDevice_Base::GetLunLayout(page[172], 1, &count, &cdrom, lun, &publicArea) != 0 && !Sdk().hidMode) {
        return 34;
    }
    return 0;
}

// The letter the machine gives the drive's secure LUN, found by the drive's IDs and serial
// among every LUN it lists: 0 when that LUN has none. By letter the drive is named by its
// untagged page (the listing may not have run); over HID by the entry whose path the device
// took, with the IDs the drive's HID mode shows the machine. 0; 21 when the untagged page
// cannot be read; 20 no entry holds the letter; the hold's 50 when no listed LUN is the
// drive's secure one. Without it, which volume the format writes under is unknown, and no
// other LUN's letter stands in for it.
int SecureLetter(CUDVDevice_FPD& device, char named, int lun, char* secure)
{
    DriveQuery query;
    if (device.GetKind() == kTargetHidPath) {
        const CDeviceToken* entry = FindToken(named);
        if (entry == nullptr) return 20;
        query = DriveQueryOf(*entry);
    } else {
        std::uint8_t page[CUDVDevice_Base::kPageSize] = {};
        if (device.ReadInfoPage(nullptr, page) != 0) return 21;
        query.vendorId = static_cast<std::uint16_t>(GetLE(page + 8, 2));
        query.productId = static_cast<std::uint16_t>(GetLE(page + 10, 2));
        CUDVDevice_Base::ParseSerialNumber(page, query.serial.data());
    }
    char letter = 0;
    if (!FindUnitLetter(query, static_cast<unsigned>(lun), &letter)) return static_cast<int>(FormatTargetHold::kBusy);
    *secure = LetterOrNone(letter);
    return 0;
}

std::uint8_t OpenMode(BYTE mode, std::uint8_t otherwise)
{
    return mode == 0 ? 0 : mode == 1 ? 6 : mode == 2 ? 4 : otherwise;
}

void PutOpenCommand(std::uint8_t* frame, int lun, std::uint8_t mode)
{
    frame[1] = 0x0D;
    frame[2] = 0x02;
    frame[3] = static_cast<std::uint8_t>(lun);
    frame[6] = mode;
}

int RunAuthControl(char letter, std::uint8_t* handle, std::uint8_t control, int failure)
{
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    return Above93(FpdRunCommand(*device, handle, FpdSendAuthControl, &control), failure);
}

// The 72-byte record request: name (cut to 64), its length, the tag and the slot mask.
void PutRecord(std::uint8_t* request, const char* name, BYTE nameLength, BYTE tag, std::uint8_t mask)
{
    const std::size_t length = std::min<std::size_t>(nameLength, kNameSize);
    if (name != nullptr) std::memcpy(request, name, length);
    request[69] = static_cast<std::uint8_t>(length);
    request[70] = tag;
    request[71] = mask;
}

int Password(char letter, std::uint8_t* handle, Frame& frame, bool openSecure, BYTE openMode)
{
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    int lun = 0;
    if (const int found = SecureLun(*device, &lun); found != 0) return found;
    if (!openSecure) return FpdRunCommand(*device, handle, FpdSendPasswordCommand, frame.data());
    PutOpenCommand(frame.data(), lun, OpenMode(openMode, 0));
    // A login the drive may have taken unseen is logged out before it is reported failed.
    std::uint8_t logout = kSecureLogout;
    return FpdRunCommand(*device, handle, FpdSendPasswordCommand, frame.data(), FpdSendAuthControl, &logout);
}

int Identify(char letter, std::uint8_t* handle, FpdProgressHook hook, void* argument, bool openSecure, BYTE mode)
{
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    int lun = 0;
    if (const int found = SecureLun(*device, &lun); found != 0) return found;
    std::uint8_t request[64] = {};
    if (!openSecure) return FpdRunWithProgress(*device, handle, request, sizeof request, 0x40, hook, argument);
    PutOpenCommand(request, lun, OpenMode(mode, 4));
    // An identify the drive may have carried out unseen is logged out before it is reported failed.
    std::uint8_t logout = kSecureLogout;
    return FpdRunWithProgress(*device, handle, request, sizeof request, 0x40, hook, argument, FpdSendAuthControl,
                              &logout);
}

}  // namespace

int FpdReadRawStatus(const std::uint8_t* handle, std::uint8_t* out)
{
    if (handle == nullptr || out == nullptr) return 20;
    sdkcmd::WipedBlock<fpd::kSessionSize> session;
    if (!FpdUnsealSession(handle, session.data())) return 1025;
    std::memcpy(out, session.data() + fpd::kRawStatus, 32);
    return 0;
}

int DOV_FPD_InitializeU3lHandle(char letter, std::uint8_t* handle)
{
    if (handle == nullptr) return 20;
    sdkcmd::WipedBlock<fpd::kSessionSize> session;
    if (!FpdSealSession(handle, session.data())) return 20;
    return DOV_FPD_ClearFpAuthentication(letter, handle);
}

int DOV_FPD_GetFppStatusFromHandle(const std::uint8_t* handle, FppStatus* out)
{
    if (out == nullptr) return 20;
    std::uint8_t raw[32];
    if (const int read = FpdReadRawStatus(handle, raw); read != 0) return read;
    *out = FppStatus{raw[0], raw[2], raw[3], raw[6], raw[7], static_cast<std::uint8_t>(raw[17] >> 4),
                     static_cast<std::uint8_t>(raw[17] & 0x0F), raw[20], raw[22]};
    return 0;
}

namespace {

template <class Test>
int CheckRaw(const std::uint8_t* handle, bool* answer, Test test)
{
    if (handle == nullptr || answer == nullptr) return 20;
    std::uint8_t raw[32];
    if (FpdReadRawStatus(handle, raw) != 0) return 1025;
    *answer = test(raw);
    return 0;
}

}  // namespace

int DOV_FPD_CheckInitialStateFromHandle(const std::uint8_t* handle, bool* answer)
{
    return CheckRaw(handle, answer, [](const std::uint8_t* raw) { return raw[16] == 0; });
}

int DOV_FPD_CheckFpAvailableFromHandle(const std::uint8_t* handle, bool* answer)
{
    return CheckRaw(handle, answer, [](const std::uint8_t* raw) { return (raw[16] & 0x3F) != 0; });
}

int DOV_FPD_CheckFpFullFromHandle(const std::uint8_t* handle, bool* answer)
{
    return CheckRaw(handle, answer, [](const std::uint8_t* raw) { return (raw[16] & 0x3F) == 0x3F; });
}

int DOV_FPD_CheckFpAdminAuthFromHandle(const std::uint8_t* handle, bool* answer)
{
    return CheckRaw(handle, answer, [](const std::uint8_t* raw) { return raw[12] != 0; });
}

int DOV_FPD_ClearFpAuthentication(char letter, std::uint8_t* handle) { return RunAuthControl(letter, handle, 0, 1024); }

int DOV_FPD_Logout(char letter, std::uint8_t* handle, BYTE kind)
{
    if (kind < 1 || kind > 4) return 20;
    return RunAuthControl(letter, handle, kind, 51);
}

int DOV_FPD_SetFpPassword(char letter, std::uint8_t* handle, const char* password, BYTE kind)
{
    if (password == nullptr) return 20;
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    Frame frame;
    if (!FpdRandomBytes(frame.data(), 448)) return 1026;
    frame[0] = kind == 1 ? 3 : kind == 2 ? 0 : kind == 3 ? 2 : 1;
    frame[1] = frame[2] = frame[3] = 0;
    frame.Copy(448, reinterpret_cast<const std::uint8_t*>(password), kFpPasswordSize);
    const int result = FpdRunCommand(*device, handle, FpdSendSetPassword, frame.data());
    return result < 0 ? 1026 : result;
}

int DOV_FPD_LoginFpPassword(char letter, std::uint8_t* handle, const char* password)
{
    if (password == nullptr) return 20;
    Frame frame;
    frame.Copy(448, reinterpret_cast<const std::uint8_t*>(password), kFpPasswordSize);
    const int result = Password(letter, handle, frame, false, 0);
    return result == 245 ? 56 : result < 0 ? 1027 : result;
}

int DOV_FPD_LoginFpPassword_OpenSecureDisk(char letter, std::uint8_t* handle, const char* password, BYTE openMode)
{
    if (password == nullptr) return 20;
    Frame frame;
    frame.Copy(448, reinterpret_cast<const std::uint8_t*>(password), kFpPasswordSize);
    const int result = Password(letter, handle, frame, true, openMode);
    return result < 0 ? 1038 : result;
}

int DOV_FPD_ChangeFpPassword(char letter, std::uint8_t* handle, const char* oldPassword, const char* newPassword)
{
    if (oldPassword == nullptr || newPassword == nullptr) return 20;
    Frame frame;
    frame[1] = 0x0B;
    frame[2] = 0x02;
    frame.Copy(32, reinterpret_cast<const std::uint8_t*>(newPassword), kFpPasswordSize);
    frame.Copy(448, reinterpret_cast<const std::uint8_t*>(oldPassword), kFpPasswordSize);
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    const int result = FpdRunCommand(*device, handle, FpdSendPasswordCommand, frame.data());
    return result > 93 ? (result == 245 ? 56 : 1036) : result;
}

int DOV_FPD_GetFpNameList(char letter, std::uint8_t* handle, FpNameList* list)
{
    if (list == nullptr) return 20;
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    sdkcmd::WipedBlock<kFpRecordCount * kRecordSize> records;
    const int result = Above93(FpdRunCommand(*device, handle, FpdReadNameList, records.data()), 1028);
    if (result != 0) return result;
    // The processor's six 72-byte records into the list's six of 67: name, length, tag, mask.
    auto* out = reinterpret_cast<std::uint8_t*>(list);
    for (std::size_t i = 0; i < kFpRecordCount; ++i) {
        const std::uint8_t* record = records.data() + i * kRecordSize;
        std::uint8_t* entry = out + i * kListRecordSize;
        std::memcpy(entry, record, kNameSize);
        std::memcpy(entry + kNameSize, record + 69, 3);
    }
    return 0;
}

int DOV_FPD_Enroll(char letter, std::uint8_t* handle, const char* name, BYTE nameLength, BYTE tag,
                   FpdProgressHook hook, void* hookArgument)
{
    if (name == nullptr) return 20;
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    std::uint8_t request[kRecordSize] = {};
    PutRecord(request, name, nameLength, tag, 0);
    return Above93(FpdRunWithProgress(*device, handle, request, sizeof request, 0x80, hook, hookArgument), 1029);
}

int DOV_FPD_DeleteFpRecord(char letter, std::uint8_t* handle, BYTE index)
{
    if (index >= kFpRecordCount) return 20;
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    std::uint8_t request[kRecordSize] = {};
    PutRecord(request, nullptr, 0, 0, static_cast<std::uint8_t>(1u << index));
    return Above93(FpdRunCommand(*device, handle, FpdSendDeleteRecord, request), 1030);
}

int DOV_FPD_ChangeFpName(char letter, std::uint8_t* handle, const char* name, BYTE nameLength, BYTE tag, BYTE index)
{
    if (name == nullptr || index >= kFpRecordCount) return 20;
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    std::uint8_t request[kRecordSize] = {};
    PutRecord(request, name, nameLength, tag, static_cast<std::uint8_t>(1u << index));
    return Above93(FpdRunCommand(*device, handle, FpdSendRenameRecord, request), 1031);
}

int DOV_FPD_Identify(char letter, std::uint8_t* handle, FpdProgressHook hook, void* hookArgument)
{
    return Above93(Identify(letter, handle, hook, hookArgument, false, 0), 1032);
}

int DOV_FPD_Identify_OpenSecureDisk(char letter, std::uint8_t* handle, FpdProgressHook hook, void* hookArgument,
                                    BYTE openMode)
{
    return Above93(Identify(letter, handle, hook, hookArgument, true, openMode), 1037);
}

int DOV_FPD_ResetFpDevice(char letter, std::uint8_t* handle, bool reformat, FpResetOptions options,
                          const char* volumeLabel)
{
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    int lun = 0;
    if (const int found = SecureLun(*device, &lun); found != 0) return found;
    // Without the secure LUN nothing is reset or formatted: any LUN taken for it is another
    // area (the CD-ROM's, or the hidden area's 0xFF).
    if (lun < 0) return 34;
    sdkcmd::CommandBlock query{0xFF, 0xA0, 0x00, static_cast<std::uint8_t>(lun)};
    std::uint8_t words[16] = {};
    if (device->Send(query.data(), kDataIn, words, sizeof words, 10) != 0) return 23;
    const std::uint32_t size = static_cast<std::uint32_t>(GetLE(words + 4, 4));
    // The secure volume, which the format rewrites, is held before the reset destroys
    // anything (whichever of the drive's letters the call names, over either channel): a
    // drive whose volume cannot be found or held is left as it is.
    FormatTargetHold hold(*device);
    if (reformat && (options.fileSystem == 0 || options.fileSystem == 1)) {
        char secure = 0;
        if (const int found = SecureLetter(*device, letter, lun, &secure); found != 0) return found;
        const std::uint32_t held = hold.Take(secure);
        if (held != 0) return static_cast<int>(held);
    }
    std::uint8_t frame[64] = {};
    PutLE(frame, size, 4);
    frame[4] = static_cast<std::uint8_t>(lun);
    frame[5] = 0x84;
    frame[7] = 0x80;
    if (FpdRunCommand(*device, handle, FpdSendReset, frame) != 0) return 1033;
    if (!reformat) return 0;
    std::uint8_t state = 0;
    std::uint32_t cls = 0, length = 0;
    sdkcmd::WipedBlock<16> key;
    if (const int unlocked = device->UnlockWithDeviceKey(false, key.data(), &length, &state, &cls); unlocked != 0) {
        return unlocked;
    }
    std::uint32_t formatted = 0;
    if (options.fileSystem == 0) formatted = ReformatVolume(*device, size, static_cast<std::uint32_t>(lun), volumeLabel);
    else if (options.fileSystem == 1) formatted = device->FormatExFat(size, static_cast<std::uint32_t>(lun), volumeLabel);
    const int relocked = device->Relock();
    if (formatted != 0) return 1034;
    return relocked;
}

}  // namespace f5304
