// Starting and stopping the SDK, its self-description and the choice of the HID channel.
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/SdkState.h"
#include "sdk/services/CUDVDevice.h"

namespace f3111 {
namespace {

// The selector with its terminating zero asks GetDllInfo for the information text.
constexpr char kSelector[] = "k9r8m7t6w5z";

// The names go into the information text in this order, one per line, and are used for nothing
// else here; adding one lengthens the buffer a caller needs.
constexpr const char* kFunctionList[] = {
    "GetDllInfo", "Duv_isHID", "Duv_isReady_HIDmode", "Duv_InitAPI", "Duv_CloseAPI", "Duv_ListTokens",
    "Duv_GetDeviceInfo", "Duv_ReadHiddenArea", "Duv_WriteHiddenArea", "Duv_Make_CDKey", "Duv_LockCDROM",
    "Duv_UnlockCDROM", "Duv_OpenLockedCDROM", "Duv_CloseLockedCDROM", "Duv_WriteBlockCDROM", "Duv_ReadBlockCDROM",
    "Duv_SetDevice_MediaChanged", "Duv_SetPassword", "Duv_Login", "Duv_Logout", "Duv_ChangePassword",
    "Duv_DisablePassword", "Duv_ResetPassword", "Duv_ResizeCDPartition", "Duv_OpenContinuousAccess",
    "Duv_CloseContinuousAccess", "Duv_GetStatus", "Duv_SetWriteProtect", "Duv_GetWriteProtect",
    "Duv_SetPWS_ProtectHidden", "Duv_DisablePWS_ProtectHidden", "Duv_ClearPWS_ProtectHidden",
    "Duv_ReadProtectHidden", "Duv_WriteProtectHidden", "Duv_Get_Current_Number_of_Attempts_ProtectHidden"};

// The information text with its terminating zero.
const std::string& InformationText()
{
    // Built on the first request and kept for the life of the process; C++ guarantees that
    // concurrent first calls initialise it once.
    static const std::string text = [] {
        std::string t = "For : ZU2263_VUR\r\nVersion : 20090811\r\nVersion : Standard ver 1.11 , 2009.08.10\r\n"
                        "Chip : 2263\r\nF/W : FF03\r\nMode : 7,21,28,30,31\r\nAES : Enable\r\nFunction List:\r\n";
        for (const char* name : kFunctionList) t += std::string("\t") + name + "\r\n";
        // Pushed explicitly so that text.size() counts the zero, and both the length check and the
        // copy in GetDllInfo include it.
        t.push_back('\0');
        return t;
    }();
    return text;
}

// A device object whose access check sees the process's channel choice.
struct ChannelDevice {
    ChannelDevice()
    {
        // The two settings come from SdkState when the object is made, so it should be created
        // after the SDK has started and used for one call, not kept across a change of channel.
        device.passThroughAllowed = Sdk().hidOnly ? 0 : 1;
        device.forceHid = Sdk().forceHid ? 1 : 0;
    }
    CUDVDevice device;
};

}  // namespace

// The buffer is read before it is written: its contents decide whether the caller gets the
// information text or the four version bytes. The SDK need not be started.
unsigned int GetDllInfo(char* buff, unsigned int dwLengthBuff)
{
    if (buff == nullptr) return kDovBadArgument;
    // The length is tested first, so a shorter buffer is not read past its end and falls through
    // to the version answer.
    if (dwLengthBuff >= sizeof kSelector && std::memcmp(buff, kSelector, sizeof kSelector) == 0) {
        const std::string& text = InformationText();
        // Once the selector has matched, a buffer too small for the whole text is an error;
        // neither a shortened text nor the version is given.
        if (dwLengthBuff < text.size()) return kDovBadArgument;
        // The text overwrites the selector, so a caller who wants it again must write the selector
        // into the buffer again.
        std::memcpy(buff, text.data(), text.size());
        return kDovOk;
    }
    if (dwLengthBuff < sizeof kSdkVersion) return kDovBadArgument;
    // Lays the version out low byte first whatever the host's byte order: 0x01020304 would become
    // 04 03 02 01.
    const std::array<unsigned char, 4> version{kSdkVersion & 0xFF, kSdkVersion >> 8 & 0xFF, kSdkVersion >> 16 & 0xFF,
                                               kSdkVersion >> 24};
    std::memcpy(buff, version.data(), version.size());
    return kDovOk;
}

unsigned int DOV_InitAPI(unsigned int* dwSDK_Version)
{
    SdkState& sdk = Sdk();
    if (sdk.initialised) return kDovAlreadyStarted;
    // Non-secret choices only (the pick of a handshake record); key material comes from
    // the secure random source.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    CUDVDevice device;
    // Starts at 0 so that a check that stores nothing leaves the process on the HID channel
    // instead of on pass-through.
    std::uint8_t allowed = 0;
    device.CheckAccessRights(&allowed);
    sdk.hidOnly = allowed == 0;
    // Both tables are emptied and the first made current before the started flag is set, so calls
    // that test the flag find a table to search.
    TokenTable(0).Reset();
    TokenTable(1).Reset();
    sdk.current = &TokenTable(0);
    if (dwSDK_Version != nullptr) *dwSDK_Version = kSdkVersion;
    sdk.initialised = true;
    return kDovOk;
}

unsigned int DOV_CloseAPI()
{
    SdkState& sdk = Sdk();
    if (!sdk.initialised) return kDovCloseNotStarted;
    sdk.initialised = false;
    // Only the current table is emptied here; DOV_InitAPI resets both on the next start.
    if (sdk.current != nullptr) sdk.current->Reset();
    return kDovOk;
}

unsigned int DOV_Force_to_Enable_HID_Channel(unsigned char byForce)
{
    SdkState& sdk = Sdk();
    if (!sdk.initialised) return kDovForceNotStarted;
    CUDVDevice device;
    // The choice must be on the device before CheckAccessRights runs, so that the check takes it
    // into account. hidOnly is then worked out afresh, and OpenTokenDevice follows it in later
    // calls.
    device.forceHid = byForce;
    sdk.forceHid = byForce != 0;
    std::uint8_t allowed = 0;
    device.CheckAccessRights(&allowed);
    sdk.hidOnly = allowed == 0;
    return kDovOk;
}

unsigned int DOV_isHID(int* p_iCheckedResult)
{
    if (!Sdk().initialised) return kDovNotStarted;
    if (p_iCheckedResult == nullptr) return kDovBadArgument;
    ChannelDevice channel;
    std::uint8_t allowed = 0;
    // On failure the caller's result is left unwritten, so it may be read only after kDovOk.
    if (channel.device.CheckAccessRights(&allowed) != 0) return 1;
    *p_iCheckedResult = allowed == 0 ? 1 : 0;
    return kDovOk;
}

unsigned int DOV_isReady_HIDmode(int* p_iCheckedResult)
{
    if (!Sdk().initialised) return kDovNotStarted;
    if (p_iCheckedResult == nullptr) return kDovBadArgument;
    ChannelDevice channel;
    std::uint8_t allowed = 0;
    channel.device.CheckAccessRights(&allowed);
    std::array<CDeviceToken*, CDeviceTokenList::kSlots> records{};
    // Gathers the record pointers of the whole current table first; a single slot that cannot be
    // fetched ends the call with kDovNoDevice.
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        if (Sdk().current->GetRecord(i, &records[i]) != 0) return kDovNoDevice;
    }
    std::uint32_t count = 0;
    const bool allMapped = channel.device.EnumerateHidRecords(records.data(), &count) == 1;
    // With no records counted the answer is 0, not an error.
    bool ready = count > 0;
    if (ready && !allMapped) {
        // Runs only when the enumeration did not answer 1. It stops at the first record that is
        // not ready: of two records, a failure of the first means the second is not asked.
        for (std::uint32_t i = 0; i < count && ready; ++i) ready = channel.device.CheckHidDeviceReady(records[i], i);
    }
    *p_iCheckedResult = ready ? 1 : 0;
    return kDovOk;
}

}  // namespace f3111
