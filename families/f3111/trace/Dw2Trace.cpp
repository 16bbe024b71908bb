/*
 * Runs SDK calls on behalf of the executor and leaves a log record behind each of them. A wrapper
 * makes its SDK call first, turns the code into an int with Result, formats the parameters with
 * the Dw2Format functions, and hands the finished lines to Record, either directly or through
 * SessionRecord and HiddenAreaRecord, which put common lines in front. Because formatting follows
 * the call, output buffers and the session handle appear as the call left them. Two wrappers do
 * more: initialisation makes a second SDK call with its own record, and session opening may
 * release a session and retry. The file keeps no state between calls, so order matters just to the
 * SDK behind it.
 */
#include "families/f3111/trace/Dw2Trace.h"

#include <array>
#include <cstdint>

#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/trace/Dw2Format.h"
#include "frame/TraceRecord.h"

namespace f3111 {
namespace {

// Brings the SDK's unsigned codes to the int that the wrappers return and TraceRecord takes. Code
// that compares a result with a kDov constant has to cast the constant the same way, as session
// opening does.
int Result(unsigned int result)
{
    // Small codes keep their value, while one above the int range turns negative: 0xFFFFFFFF
    // becomes -1.
    return static_cast<int>(result);
}

// What an output pointer holds after the call; 0 for none.
template <class T>
T Out(const T* value)
{
    // T{} is zero for the integer types used here, so a null pointer and a stored zero give the
    // same log line. The check lets a caller pass null without the tracing itself reading through
    // it.
    return value != nullptr ? *value : T{};
}

// Builds the drive line shared by SessionRecord and several wrappers that have no handle. The byte
// form adds the character for a letter, so drive 'E' shows 0x45, 69 and the letter itself.
std::string Token(char token)
{
    // The cast keeps a char with its top bit set in the range 128 to 255, whether or not char is
    // signed on the platform.
    return Dw2FormatParamByte("tokenDriveIdentifier", static_cast<std::uint8_t>(token));
}

// A call's record: its name, its result and one line per parameter.
template <class... Lines>
void Record(const char* name, int result, const Lines&... lines)
{
    // The lines arrive as finished strings, since the callers' arguments are evaluated before this
    // body starts. The comma fold adds them from left to right, so the argument order at the call
    // site is the line order in the log. An empty pack is valid and gives a record with just the
    // name and the result.
    udw::TraceRecord record(name, result);
    (record.Line(lines), ...);
    // Has to stay after the fold, so that the record is complete when it is written.
    record.Write();
}

// The filter record as the SDK's 32-bit layout holds it, 12 bytes: the pair count
// little-endian, then the two array addresses' places zeroed (addresses of this process have
// no business in a log, and a 64-bit one does not fit there anyway).
std::array<std::uint8_t, 12> FilterBytes(const _TUDV32TokenList_Filter& filter)
{
    // The braces zero the whole array, and the loop below fills just bytes 0 to 3. Bytes 4 to 11,
    // the places of the two addresses, therefore stay zero without further code.
    std::array<std::uint8_t, 12> bytes{};
    // Shifting picks the bytes by value, so the result does not depend on the byte order of the
    // host. A count of 0x0102 gives 02 01 00 00.
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(filter.dwCount >> (8 * i));
    return bytes;
}

// The record of a call inside a session: the token and the handle, then its own lines.
template <class... Lines>
void SessionRecord(const char* name, int result, char token, const _TUDV32SSHandleInfo* handle, const Lines&... lines)
{
    // Token and handle come first, then the caller's lines in their given order. The handle is
    // read here, after the SDK call has returned, so changes the call made to it are in the dump.
    Record(name, result, Token(token), Dw2DumpSSHandleInfo(handle), lines...);
}

// The record of a hidden-area transfer: the pages stay out of the log, masked.
void HiddenAreaRecord(const char* name, int result, char token, const _TUDV32SSHandleInfo* handle,
                      unsigned int dwPageIndex, unsigned int dwPageCount, const unsigned char* p_byBuf,
                      unsigned int dwLengthBuf)
{
    // Shared by the read and the write wrapper, so both records have the same shape. The number of
    // stars comes from dwLengthBuf and not from the page count: a length of 512 gives 512 stars,
    // whatever dwPageCount says. The two values are logged as passed and are not compared.
    SessionRecord(name, result, token, handle, Dw2FormatParamInt("dwPageIndex", dwPageIndex),
                  Dw2FormatParamInt("dwPageCount", dwPageCount), Dw2FormatParamMasked("p_byBuf", p_byBuf, dwLengthBuf),
                  Dw2FormatParamInt("dwLengthBuf", dwLengthBuf));
}

}  // namespace

// Makes two SDK calls and writes two records, one for the initialisation and one for the library
// information. The caller learns just the first result; a failure of the second call shows in the
// log alone.
int Dw2Trace_DOV_InitAPI(unsigned int* dwSDK_Version)
{
    const int result = Result(DOV_InitAPI(dwSDK_Version));
    // Written before GetDllInfo is called, so the initialisation is already recorded when the
    // second call starts. The version is the value behind the pointer after the call, or 0 for a
    // null pointer.
    Record("DOV_InitAPI", result, Dw2FormatParamInt("*dwSDK_Version", Out(dwSDK_Version)));
    // Zeroed at the start, because the dump below reads the first four bytes whatever GetDllInfo
    // returned. If the call writes nothing, the version line is built from zeros and not from
    // stray stack contents.
    std::array<char, 100> buffer{};
    // Runs even when the initialisation failed, so the log gets its version record in that case
    // too.
    const int info = Result(GetDllInfo(buffer.data(), buffer.size()));
    Record("GetDllInfo", info, Dw2DumpSdkVersion(reinterpret_cast<const unsigned char*>(buffer.data())));
    // Returns the initialisation's code, not info; a caller that tests the return value must not
    // be misled by the version query.
    return result;
}

// There are no parameters to show, so Record gets an empty pack and the log entry consists of the
// name and the result.
int Dw2Trace_DOV_CloseAPI()
{
    const int result = Result(DOV_CloseAPI());
    Record("DOV_CloseAPI", result);
    return result;
}

// Two values come out of this call: the SDK's code as the return value and the answer through the
// pointer. The record carries both, which tells a failed query from a negative answer.
int Dw2Trace_DOV_isHID(int* p_iCheckedResult)
{
    const int result = Result(DOV_isHID(p_iCheckedResult));
    // The int is converted to the formatter's unsigned 32-bit parameter, so -1 would be shown as
    // 4294967295.
    Record("DOV_isHID", result, Dw2FormatParamInt("*p_iCheckedResult", Out(p_iCheckedResult)));
    return result;
}

// Works like the wrapper above, with the answer behind the pointer and the SDK's code as the
// return value. When the call leaves the target alone, the record shows what the caller had stored
// there.
int Dw2Trace_DOV_isReady_HIDmode(int* p_iCheckedResult)
{
    const int result = Result(DOV_isReady_HIDmode(p_iCheckedResult));
    Record("DOV_isReady_HIDmode", result, Dw2FormatParamInt("*p_iCheckedResult", Out(p_iCheckedResult)));
    return result;
}

// The filter arrives by value, so the caller's own record stays as it was, but the arrays its
// addresses point to are still the caller's and must outlive the call.
int Dw2Trace_DOV_DD_ListTokens(_TUDV32TokenListInfos* pTokenListInfos, _TUDV32TokenList_Filter oTokenList_Filter)
{
    const int result = Result(DOV_DD_ListTokens(pTokenListInfos, oTokenList_Filter));
    // The temporary array from FilterBytes lives until the end of this whole statement, so its
    // data pointer is valid while the dump string is built. The literal 12 has to match the size
    // of that array. The dump tells how many pairs the filter has, not what they are: two pairs
    // show as 02 followed by eleven zero bytes.
    Record("DOV_DD_ListTokens", result, Dw2DumpTokenListInfos(pTokenListInfos),
           Dw2FormatParamBuffer("&oTokenList_Filter", FilterBytes(oTokenList_Filter).data(), 12));
    return result;
}

// Needs no session handle, so the drive line is added by hand with Token in front of the device
// dump.
int Dw2Trace_DOV_DD_GetDeviceInfo(char tokenDriveIdentifier, _TUDV32DeviceInfo* pDOV32DeviceInfo)
{
    const int result = Result(DOV_DD_GetDeviceInfo(tokenDriveIdentifier, pDOV32DeviceInfo));
    Record("DOV_DD_GetDeviceInfo", result, Token(tokenDriveIdentifier), Dw2DumpDeviceInfo(pDOV32DeviceInfo));
    return result;
}

// The byte is logged in the integer form here, while the logout and write-protect wrappers use the
// byte form. The difference shows for letter values: 65 would get an extra 'A' there but not here.
int Dw2Trace_DOV_Force_to_Enable_HID_Channel(unsigned char byForce)
{
    const int result = Result(DOV_Force_to_Enable_HID_Channel(byForce));
    Record("DOV_Force_to_Enable_HID_Channel", result, Dw2FormatParamInt("byForce", byForce));
    return result;
}

// The domain dump is formatted after the call and follows the token and handle lines that
// SessionRecord puts first.
int Dw2Trace_DOV_SS_GetDomainStatus(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                    _TUDV32DomainInfo* pDOV32DomainInfo)
{
    const int result = Result(DOV_SS_GetDomainStatus(tokenDriveIdentifier, handle, pDOV32DomainInfo));
    SessionRecord("DOV_SS_GetDomainStatus", result, tokenDriveIdentifier, handle, Dw2DumpDomainInfo(pDOV32DomainInfo));
    return result;
}

// Opens a session with at most two attempts. When the slot is taken, the related session is
// released between them, and the caller gets the code of the last attempt made.
int Dw2Trace_DOV_DD_EstablishSession(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                     unsigned int dwDOV32SSHandleInfoStructSize,
                                     const unsigned char* p_byPersonalPassword, unsigned int dwLengthPersonalPassword)
{
    // Must precede the first attempt, because the SDK reads the request from this handle. It
    // overwrites whatever the caller had put in the field, and the 1 is set in the caller's own
    // handle, not in a copy.
    if (handle != nullptr) handle->byMaliciousTerminationSupported = 1;
    // Capturing by reference lets both attempts pass the same arguments. The second one works on
    // the handle as the first attempt and the release left it.
    const auto establish = [&] {
        return Result(DOV_DD_EstablishSession(tokenDriveIdentifier, handle, dwDOV32SSHandleInfoStructSize,
                                              p_byPersonalPassword, dwLengthPersonalPassword));
    };
    int result = establish();
    // Other failures go straight to the record without a retry. The null check is needed because
    // the release takes its two indices from the handle. There is no loop, so a slot that is still
    // taken after the release is reported to the caller.
    if (result == static_cast<int>(kDovSlotTaken) && handle != nullptr) {
        // The release goes through its own wrapper and so writes its own record, which comes
        // before the one for this call. Its result is not looked at: the second attempt runs
        // either way and decides the outcome.
        Dw2Trace_DOV_DD_MaliciouslyReleaseTheRelatedSecureSession(tokenDriveIdentifier, handle->byDomainIndex,
                                                                  handle->byUserIndex);
        result = establish();
    }
    // One record covers both attempts and shows the final code. The first "slot taken" answer has
    // no entry of its own; a release record just before this one is the sign that a retry took
    // place.
    SessionRecord("DOV2_DD_EstablishSession", result, tokenDriveIdentifier, handle,
                  Dw2FormatParamInt("dwDOV32SSHandleInfoStructSize", dwDOV32SSHandleInfoStructSize),
                  Dw2FormatParamMasked("p_byPersonalPassword", p_byPersonalPassword, dwLengthPersonalPassword),
                  Dw2FormatParamInt("dwLengthPersonalPassword", dwLengthPersonalPassword));
    return result;
}

// Called by session opening to free a taken slot, and can be called on its own as well. It
// identifies the session by drive, domain and user index and takes no handle.
int Dw2Trace_DOV_DD_MaliciouslyReleaseTheRelatedSecureSession(char tokenDriveIdentifier, unsigned short byDomainIndex,
                                                              unsigned short byUserIndex)
{
    const int result =
        Result(DOV_DD_MaliciouslyReleaseTheRelatedSecureSession(tokenDriveIdentifier, byDomainIndex, byUserIndex));
    // The indices are 16 bits wide in spite of their prefix, so they need the integer form. The
    // byte form would cut 256 down to 0.
    Record("DOV_DD_MaliciouslyReleaseTheRelatedSecureSession", result, Token(tokenDriveIdentifier),
           Dw2FormatParamInt("byDomainIndex", byDomainIndex), Dw2FormatParamInt("byUserIndex", byUserIndex));
    return result;
}

// The handle is dumped after the release, so the record shows what the SDK left in it and not the
// session as it was before. The struct size is passed on and logged as the caller gave it.
int Dw2Trace_DOV_SS_ReleaseSecureSession(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                         unsigned int dwDOV32SSHandleInfoStructSize)
{
    const int result = Result(DOV_SS_ReleaseSecureSession(tokenDriveIdentifier, handle, dwDOV32SSHandleInfoStructSize));
    SessionRecord("DOV_SS_ReleaseSecureSession", result, tokenDriveIdentifier, handle,
                  Dw2FormatParamInt("dwDOV32SSHandleInfoStructSize", dwDOV32SSHandleInfoStructSize));
    return result;
}

// The fixed last argument is a constant of this wrapper and is not logged.
int Dw2Trace_DOV_SS_Login(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, const unsigned char* p_byDiskPassword,
                          unsigned int dwLengthDiskPassword)
{
    const int result = Result(DOV_SS_Login(tokenDriveIdentifier, handle, p_byDiskPassword, dwLengthDiskPassword, 1));
    // Uses Record and not SessionRecord, so the first parameter line is the handle and there is no
    // drive line. Anything that reads these logs by line position has to allow for that.
    Record("DOV_SS_Login", result, Dw2DumpSSHandleInfo(handle),
           Dw2FormatParamMasked("p_byDiskPassword", p_byDiskPassword, dwLengthDiskPassword),
           Dw2FormatParamInt("dwLengthDiskPassword", dwLengthDiskPassword));
    return result;
}

// The handle lines show the state after the logout, and byForce is logged in the byte form.
int Dw2Trace_DOV_SS_Logout(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned char byForce)
{
    const int result = Result(DOV_SS_Logout(tokenDriveIdentifier, handle, byForce));
    SessionRecord("DOV_SS_Logout", result, tokenDriveIdentifier, handle, Dw2FormatParamByte("byForce", byForce));
    return result;
}

// The buffer is an output here, so by the time of the record it may hold the pages just read. It
// goes through the masked form in HiddenAreaRecord, whether the call succeeded or not.
int Dw2Trace_DOV_SS_ReadHiddenArea(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwPageIndex,
                                   unsigned int dwPageCount, unsigned char* p_byBuf, unsigned int dwLengthBuf)
{
    const int result =
        Result(DOV_SS_ReadHiddenArea(tokenDriveIdentifier, handle, dwPageIndex, dwPageCount, p_byBuf, dwLengthBuf));
    HiddenAreaRecord("DOV_SS_ReadHiddenArea", result, tokenDriveIdentifier, handle, dwPageIndex, dwPageCount, p_byBuf,
                     dwLengthBuf);
    return result;
}

// Same record shape as the read, but the buffer is input and const. To learn which data was
// written, the log offers the page range and the length, not the contents.
int Dw2Trace_DOV_SS_WriteHiddenArea(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwPageIndex,
                                    unsigned int dwPageCount, const unsigned char* p_byBuf, unsigned int dwLengthBuf)
{
    const int result =
        Result(DOV_SS_WriteHiddenArea(tokenDriveIdentifier, handle, dwPageIndex, dwPageCount, p_byBuf, dwLengthBuf));
    HiddenAreaRecord("DOV_SS_WriteHiddenArea", result, tokenDriveIdentifier, handle, dwPageIndex, dwPageCount, p_byBuf,
                     dwLengthBuf);
    return result;
}

int Dw2Trace_DOV_SS_ClearHiddenArea_UniteSize(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                              unsigned int dwPageIndex, unsigned int dwPageCount)
{
    const int result = Result(DOV_SS_ClearHiddenArea_UniteSize(tokenDriveIdentifier, handle, dwPageIndex, dwPageCount));
    // Like the login record, this one starts with the handle and has no drive line. No buffer is
    // involved, so the page range is the rest of the record.
    Record("DOV_SS_ClearHiddenArea_UniteSize", result, Dw2DumpSSHandleInfo(handle),
           Dw2FormatParamInt("dwPageIndex", dwPageIndex), Dw2FormatParamInt("dwPageCount", dwPageCount));
    return result;
}

// The old and new pairs have the same types, so swapping them would compile. The order has to stay
// the same in the SDK call and in the record.
int Dw2Trace_DOV_SS_ChangeDiskPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                       const unsigned char* p_byOldDiskPassword, unsigned int dwLengthOldDiskPassword,
                                       const unsigned char* p_byNewDiskPassword, unsigned int dwLengthNewDiskPassword)
{
    const int result =
        Result(DOV_SS_ChangeDiskPassword(tokenDriveIdentifier, handle, p_byOldDiskPassword, dwLengthOldDiskPassword,
                                         p_byNewDiskPassword, dwLengthNewDiskPassword));
    // Each password is followed by its length as a number. An 8-byte password gives eight stars
    // and then a line with 8, so a wrong length can be spotted without the text.
    SessionRecord("DOV_SS_ChangeDiskPassword", result, tokenDriveIdentifier, handle,
                  Dw2FormatParamMasked("p_byOldDiskPassword", p_byOldDiskPassword, dwLengthOldDiskPassword),
                  Dw2FormatParamInt("dwLengthOldDiskPassword", dwLengthOldDiskPassword),
                  Dw2FormatParamMasked("p_byNewDiskPassword", p_byNewDiskPassword, dwLengthNewDiskPassword),
                  Dw2FormatParamInt("dwLengthNewDiskPassword", dwLengthNewDiskPassword));
    return result;
}

// Takes the new password alone; there is no parameter for the one it replaces.
int Dw2Trace_DOV_SS_SetMasterPersonalPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                              const unsigned char* p_byNewMasterPersonalPassword,
                                              unsigned int dwLengthNewMasterPersonalPassword)
{
    const int result = Result(DOV_SS_SetMasterPersonalPassword(
        tokenDriveIdentifier, handle, p_byNewMasterPersonalPassword, dwLengthNewMasterPersonalPassword));
    SessionRecord("DOV_SS_SetMasterPersonalPassword", result, tokenDriveIdentifier, handle,
                  Dw2FormatParamMasked("p_byNewMasterPersonalPassword", p_byNewMasterPersonalPassword,
                                       dwLengthNewMasterPersonalPassword),
                  Dw2FormatParamInt("dwLengthNewMasterPersonalPassword", dwLengthNewMasterPersonalPassword));
    return result;
}

// Three password and length pairs follow each other with identical types: master disk, new user
// disk, new user personal. The compiler cannot notice a mixed-up pair, so the SDK call and the
// record must both keep this order.
int Dw2Trace_DOV_SS_CreateUser(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                               const unsigned char* p_byMasterDiskPassword, unsigned int dwLengthMasterDiskPassword,
                               const unsigned char* p_byNewUserDiskPassword, unsigned int dwLengthNewUserDiskPassword,
                               const unsigned char* p_byNewUserPersonalPassword,
                               unsigned int dwLengthNewUserPersonalPassword, int iIsReadOnlyRequest)
{
    const int result = Result(DOV_SS_CreateUser(
        tokenDriveIdentifier, handle, p_byMasterDiskPassword, dwLengthMasterDiskPassword, p_byNewUserDiskPassword,
        dwLengthNewUserDiskPassword, p_byNewUserPersonalPassword, dwLengthNewUserPersonalPassword, iIsReadOnlyRequest));
    // The last line casts the signed request flag to the formatter's unsigned type, so 1 stays 1
    // and a negative value appears as a large decimal number.
    SessionRecord("DOV_SS_CreateUser", result, tokenDriveIdentifier, handle,
                  Dw2FormatParamMasked("p_byMasterDiskPassword", p_byMasterDiskPassword, dwLengthMasterDiskPassword),
                  Dw2FormatParamInt("dwLengthMasterDiskPassword", dwLengthMasterDiskPassword),
                  Dw2FormatParamMasked("p_byNewUserDiskPassword", p_byNewUserDiskPassword, dwLengthNewUserDiskPassword),
                  Dw2FormatParamInt("dwLengthNewUserDiskPassword", dwLengthNewUserDiskPassword),
                  Dw2FormatParamMasked("p_byNewUserPersonalPassword", p_byNewUserPersonalPassword,
                                       dwLengthNewUserPersonalPassword),
                  Dw2FormatParamInt("dwLengthNewUserPersonalPassword", dwLengthNewUserPersonalPassword),
                  Dw2FormatParamInt("iIsReadOnlyRequest", static_cast<std::uint32_t>(iIsReadOnlyRequest)));
    return result;
}

// Takes the same first two pairs as user creation, the master disk password and then the new user
// one, but has no personal password and no read-only flag.
int Dw2Trace_DOV_SS_SetUserDiskPassword(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                        const unsigned char* p_byMasterDiskPassword,
                                        unsigned int dwLengthMasterDiskPassword,
                                        const unsigned char* p_byNewUserDiskPassword,
                                        unsigned int dwLengthNewUserDiskPassword)
{
    const int result = Result(DOV_SS_SetUserDiskPassword(tokenDriveIdentifier, handle, p_byMasterDiskPassword,
                                                         dwLengthMasterDiskPassword, p_byNewUserDiskPassword,
                                                         dwLengthNewUserDiskPassword));
    SessionRecord("DOV_SS_SetUserDiskPassword", result, tokenDriveIdentifier, handle,
                  Dw2FormatParamMasked("p_byMasterDiskPassword", p_byMasterDiskPassword, dwLengthMasterDiskPassword),
                  Dw2FormatParamInt("dwLengthMasterDiskPassword", dwLengthMasterDiskPassword),
                  Dw2FormatParamMasked("p_byNewUserDiskPassword", p_byNewUserDiskPassword, dwLengthNewUserDiskPassword),
                  Dw2FormatParamInt("dwLengthNewUserDiskPassword", dwLengthNewUserDiskPassword));
    return result;
}

// The user to be deleted is not a parameter of its own. Apart from the drive and the handle, the
// record holds the master password as stars and its length.
int Dw2Trace_DOV_SS_DeleteUser(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                               const unsigned char* p_byMasterDiskPassword, unsigned int dwLengthMasterDiskPassword)
{
    const int result =
        Result(DOV_SS_DeleteUser(tokenDriveIdentifier, handle, p_byMasterDiskPassword, dwLengthMasterDiskPassword));
    SessionRecord("DOV_SS_DeleteUser", result, tokenDriveIdentifier, handle,
                  Dw2FormatParamMasked("p_byMasterDiskPassword", p_byMasterDiskPassword, dwLengthMasterDiskPassword),
                  Dw2FormatParamInt("dwLengthMasterDiskPassword", dwLengthMasterDiskPassword));
    return result;
}

// Two bytes of the same type stand side by side, first the value to set and then byForce. Both are
// logged by name, so a swapped call can be recognised in the record.
int Dw2Trace_DOV_SS_SetWriteProtect(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                    unsigned char bySetValue_of_WriteProtect, unsigned char byForce)
{
    const int result =
        Result(DOV_SS_SetWriteProtect(tokenDriveIdentifier, handle, bySetValue_of_WriteProtect, byForce));
    SessionRecord("DOV_SS_SetWriteProtect", result, tokenDriveIdentifier, handle,
                  Dw2FormatParamByte("bySetValue_of_WriteProtect", bySetValue_of_WriteProtect),
                  Dw2FormatParamByte("byForce", byForce));
    return result;
}

// Has no value parameter, unlike the wrapper above; byForce is the one setting that the caller
// passes.
int Dw2Trace_DOV_SS_DisableWriteProtect_Temporarily(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                                    unsigned char byForce)
{
    const int result = Result(DOV_SS_DisableWriteProtect_Temporarily(tokenDriveIdentifier, handle, byForce));
    SessionRecord("DOV_SS_DisableWriteProtect_Temporarily", result, tokenDriveIdentifier, handle,
                  Dw2FormatParamByte("byForce", byForce));
    return result;
}

// Both results come back through pointers and are read after the call. If the call fails without
// writing them, the record shows the values the caller had there before.
int Dw2Trace_DOV_SS_GetWriteProtect(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                    unsigned char* pbySetValue_of_WriteProtect, int* piIsCurrectWritable)
{
    const int result =
        Result(DOV_SS_GetWriteProtect(tokenDriveIdentifier, handle, pbySetValue_of_WriteProtect, piIsCurrectWritable));
    // Out covers null for both pointers, logging 0 in their place. The flag is an int and needs
    // the cast for the integer form, while the protect value is already a byte.
    SessionRecord("DOV_SS_GetWriteProtect", result, tokenDriveIdentifier, handle,
                  Dw2FormatParamByte("*pbySetValue_of_WriteProtect", Out(pbySetValue_of_WriteProtect)),
                  Dw2FormatParamInt("*piIsCurrectWritable", static_cast<std::uint32_t>(Out(piIsCurrectWritable))));
    return result;
}

// The file system type is passed to the SDK but has no line in the record.
int Dw2Trace_DOV_SS_FormatPartition(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                    const unsigned char* p_byVolumeLabel, unsigned int dwLengthVolumeLabel,
                                    int fileSystemType)
{
    const int result = Result(
        DOV_SS_FormatPartition(tokenDriveIdentifier, handle, p_byVolumeLabel, dwLengthVolumeLabel, fileSystemType));
    // The volume label is no secret, so it is dumped as plain hex and not as stars.
    SessionRecord("DOV_SS_FormatPartition", result, tokenDriveIdentifier, handle,
                  Dw2FormatParamBuffer("p_byVolumeLabel", p_byVolumeLabel, dwLengthVolumeLabel),
                  Dw2FormatParamInt("dwLengthVolumeLabel", dwLengthVolumeLabel));
    return result;
}

// Works without a session: the target is named by drive and domain index, so the record is built
// with Record and a hand-made drive line.
int Dw2Trace_DOV_DD_ResetPassword(char tokenDriveIdentifier, unsigned char byDomainIndex,
                                  const unsigned char* p_byNewMasterDiskPassword,
                                  unsigned int dwLengthNewMasterDiskPassword,
                                  const unsigned char* p_byNewMasterPersonPassword,
                                  unsigned int dwLengthNewMasterPersonPassword, const unsigned char* p_byVolumeLabel,
                                  unsigned int dwLengthVolumeLabel, int fileSystemType)
{
    const int result = Result(DOV_DD_ResetPassword(tokenDriveIdentifier, byDomainIndex, p_byNewMasterDiskPassword,
                                                   dwLengthNewMasterDiskPassword, p_byNewMasterPersonPassword,
                                                   dwLengthNewMasterPersonPassword, p_byVolumeLabel,
                                                   dwLengthVolumeLabel, fileSystemType));
    // Mixes both forms on purpose of content: the two new passwords appear as stars, the volume
    // label as a hex dump. A new secret parameter must take the masked form. The file system type
    // is not logged here either.
    Record("DOV_DD_ResetPassword", result, Token(tokenDriveIdentifier),
           Dw2FormatParamByte("byDomainIndex", byDomainIndex),
           Dw2FormatParamMasked("p_byNewMasterDiskPassword", p_byNewMasterDiskPassword, dwLengthNewMasterDiskPassword),
           Dw2FormatParamInt("dwLengthNewMasterDiskPassword", dwLengthNewMasterDiskPassword),
           Dw2FormatParamMasked("p_byNewMasterPersonPassword", p_byNewMasterPersonPassword,
                                dwLengthNewMasterPersonPassword),
           Dw2FormatParamInt("dwLengthNewMasterPersonPassword", dwLengthNewMasterPersonPassword),
           Dw2FormatParamBuffer("p_byVolumeLabel", p_byVolumeLabel, dwLengthVolumeLabel),
           Dw2FormatParamInt("dwLengthVolumeLabel", dwLengthVolumeLabel));
    return result;
}

// Starts the CD update with a handle; the extra byte is passed through unchanged and logged in the
// byte form.
int Dw2Trace_DOV_DD_StartUpdateCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                  unsigned char bySessionRequestDuringCdUpdate)
{
    const int result = Result(DOV_DD_StartUpdateCD(tokenDriveIdentifier, handle, bySessionRequestDuringCdUpdate));
    SessionRecord("DOV_DD_StartUpdateCD", result, tokenDriveIdentifier, handle,
                  Dw2FormatParamByte("bySessionRequestDuringCdUpdate", bySessionRequestDuringCdUpdate));
    return result;
}

// Writes blocks without a session handle, naming the domain by index instead. Block index, block
// count and byte length are passed on as given, and the wrapper does not check that count and
// length fit together.
int Dw2Trace_DOV_DD_SCSI_WriteBlockCD(char tokenDriveIdentifier, unsigned char byDomainIndex, unsigned int dwBlockIndex,
                                      unsigned int dwBlockCount, const unsigned char* p_byBlockData,
                                      unsigned int dwLengthBlockData)
{
    const int result = Result(DOV_DD_SCSI_WriteBlockCD(tokenDriveIdentifier, byDomainIndex, dwBlockIndex, dwBlockCount,
                                                       p_byBlockData, dwLengthBlockData));
    // The block data is dumped in full, so the record grows with the transfer: 2048 bytes of data
    // put 2048 bytes of hex dump in the log for a single call.
    Record("DOV_DD_SCSI_WriteBlockCD", result, Token(tokenDriveIdentifier),
           Dw2FormatParamByte("byDomainIndex", byDomainIndex), Dw2FormatParamInt("dwBlockIndex", dwBlockIndex),
           Dw2FormatParamInt("dwBlockCount", dwBlockCount),
           Dw2FormatParamBuffer("p_byBlockData", p_byBlockData, dwLengthBlockData),
           Dw2FormatParamInt("dwLengthBlockData", dwLengthBlockData));
    return result;
}

// The session variant of the block write above: the handle takes the place of the domain index,
// and the remaining parameters keep their order.
int Dw2Trace_DOV_SS_WriteBlockCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle, unsigned int dwBlockIndex,
                                 unsigned int dwBlockCount, const unsigned char* p_byBlockData,
                                 unsigned int dwLengthBlockData)
{
    const int result = Result(DOV_SS_WriteBlockCD(tokenDriveIdentifier, handle, dwBlockIndex, dwBlockCount,
                                                  p_byBlockData, dwLengthBlockData));
    // The data is dumped in full here too, so a long update leaves correspondingly large records.
    SessionRecord("DOV_SS_WriteBlockCD", result, tokenDriveIdentifier, handle,
                  Dw2FormatParamInt("dwBlockIndex", dwBlockIndex), Dw2FormatParamInt("dwBlockCount", dwBlockCount),
                  Dw2FormatParamBuffer("p_byBlockData", p_byBlockData, dwLengthBlockData),
                  Dw2FormatParamInt("dwLengthBlockData", dwLengthBlockData));
    return result;
}

// Takes the block count of the whole image, unlike the count per call in the block writes.
int Dw2Trace_DOV_SS_VerifyEndUpdateCD(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                      unsigned int dwImageTotalBlockCount, const unsigned char* p_byCDImageSignature,
                                      unsigned int dwLengthCDImageSignature)
{
    const int result = Result(DOV_SS_VerifyEndUpdateCD(tokenDriveIdentifier, handle, dwImageTotalBlockCount,
                                                       p_byCDImageSignature, dwLengthCDImageSignature));
    // The signature is masked although the image blocks themselves are logged in the clear.
    SessionRecord("DOV_SS_VerifyEndUpdateCD", result, tokenDriveIdentifier, handle,
                  Dw2FormatParamInt("dwImageTotalBlockCount", dwImageTotalBlockCount),
                  Dw2FormatParamMasked("p_byCDImageSignature", p_byCDImageSignature, dwLengthCDImageSignature),
                  Dw2FormatParamInt("dwLengthCDImageSignature", dwLengthCDImageSignature));
    return result;
}

// The key length is given in bits and no byte lengths are passed, so the record has to derive
// them.
int Dw2Trace_DOV_SS_SetCDUpdateKey(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle,
                                   unsigned int dwLengthRSAKeyBit, const unsigned char* p_byNewRSA_Modulus,
                                   const unsigned char* p_byNewRSA_PublicKey,
                                   const unsigned char* p_byInput_Signature_for_NewRSA_Modulus_PublicKey)
{
    const int result =
        Result(DOV_SS_SetCDUpdateKey(tokenDriveIdentifier, handle, dwLengthRSAKeyBit, p_byNewRSA_Modulus,
                                     p_byNewRSA_PublicKey, p_byInput_Signature_for_NewRSA_Modulus_PublicKey));
    // Dividing by 8 turns bits into bytes: 2048 bits give 256 stars for the modulus, the public
    // key and the signature alike. Integer division drops a remainder, so 2047 would give 255. The
    // star count follows the key length, not the number of meaningful bytes in a buffer.
    SessionRecord("DOV_SS_SetCDUpdateKey", result, tokenDriveIdentifier, handle,
                  Dw2FormatParamInt("dwLengthRSAKeyBit", dwLengthRSAKeyBit),
                  Dw2FormatParamMasked("p_byNewRSA_Modulus", p_byNewRSA_Modulus, dwLengthRSAKeyBit / 8),
                  Dw2FormatParamMasked("p_byNewRSA_PublicKey", p_byNewRSA_PublicKey, dwLengthRSAKeyBit / 8),
                  Dw2FormatParamMasked("p_byInput_Signature_for_NewRSA_Modulus_PublicKey",
                                       p_byInput_Signature_for_NewRSA_Modulus_PublicKey, dwLengthRSAKeyBit / 8));
    return result;
}

// Needs neither drive nor handle. The three key buffers are outputs and belong to the caller, who
// has to provide them before the call.
int Dw2Trace_DOV_DD_Make_CDKey(unsigned int dwLengthRSAKeyBit, unsigned char* p_byRSA_Modulus,
                               unsigned char* p_byRSA_PublicKey, unsigned char* p_byRSA_PrivateKey)
{
    const int result =
        Result(DOV_DD_Make_CDKey(dwLengthRSAKeyBit, p_byRSA_Modulus, p_byRSA_PublicKey, p_byRSA_PrivateKey));
    // By now the buffers may hold a fresh key pair, so all three, the private key above all, must
    // stay in the masked form. A plain hex dump here would put the private key in the log.
    Record("DOV_DD_Make_CDKey", result, Dw2FormatParamInt("dwLengthRSAKeyBit", dwLengthRSAKeyBit),
           Dw2FormatParamMasked("p_byRSA_Modulus", p_byRSA_Modulus, dwLengthRSAKeyBit / 8),
           Dw2FormatParamMasked("p_byRSA_PublicKey", p_byRSA_PublicKey, dwLengthRSAKeyBit / 8),
           Dw2FormatParamMasked("p_byRSA_PrivateKey", p_byRSA_PrivateKey, dwLengthRSAKeyBit / 8));
    return result;
}

// Passes no lines of its own, so the record consists of the drive and handle lines from
// SessionRecord.
int Dw2Trace_DOV_DD__Set_Medium_Changed(char tokenDriveIdentifier, _TUDV32SSHandleInfo* handle)
{
    const int result = Result(DOV_DD__Set_Medium_Changed(tokenDriveIdentifier, handle));
    SessionRecord("DOV_DD__Set_Medium_Changed", result, tokenDriveIdentifier, handle);
    return result;
}

// Takes a password with the request but no session handle, so the drive line is added with Token.
int Dw2Trace_DOV_DD_UpdateDeviceInfo(char tokenDriveIdentifier, const unsigned char* p_byDev_PWS,
                                     unsigned int dwLengthDev_PWS, _TUDV32UpdatedDeviceInfo* pDOV32UpdatedDeviceInfo)
{
    const int result =
        Result(DOV_DD_UpdateDeviceInfo(tokenDriveIdentifier, p_byDev_PWS, dwLengthDev_PWS, pDOV32UpdatedDeviceInfo));
    // The device record is dumped as raw bytes and not field by field. The dump reads kSize bytes
    // from the pointer, so that constant must not exceed the size of the structure it points to.
    Record("DOV_DD_UpdateDeviceInfo", result, Token(tokenDriveIdentifier),
           Dw2FormatParamMasked("p_byDev_PWS", p_byDev_PWS, dwLengthDev_PWS),
           Dw2FormatParamInt("dwLengthDev_PWS", dwLengthDev_PWS),
           Dw2FormatParamBuffer("pDOV32UpdatedDeviceInfo", pDOV32UpdatedDeviceInfo, _TUDV32UpdatedDeviceInfo::kSize));
    return result;
}

}  // namespace f3111
