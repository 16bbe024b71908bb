/*
 * Turns SDK parameters and records into trace text. The Dw2FormatParam functions each render one
 * value as name, hex and decimal, as a hex dump or as masked text, and leave the line end to the
 * caller. The record dumps build on them: they put the DW2 prefix and an indent in front of each
 * field name, add the newlines and enclose the fields in braces. A null record becomes a short
 * NULL line without the prefix. Nothing is kept between calls, so the functions can be called in
 * any order.
 */
#include "families/f3111/trace/Dw2Format.h"

#include <cstdio>
#include <cstring>

#include "frame/TraceRecord.h"

namespace f3111 {
namespace {

constexpr std::uint32_t kWhole = 256;    // longer dumps are cut
// Twice this must stay below kWhole, or the head and tail of a cut dump would overlap. At 257
// bytes, the shortest dump that is cut, the head ends at 48 and the tail starts at 209.
constexpr std::uint32_t kEdge = 48;      // bytes shown either side of the cut
constexpr std::uint32_t kLine = 16;
const std::string kPrefix = "DW2\t ";

// Two digits are a minimum, not a limit: 5 gives "05" and 300 gives "12c". The largest 32-bit
// value needs eight digits, which the buffer holds.
std::string Hex2(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

// A dumped byte: two lower-case hex digits and a comma.
void AppendDumpByte(std::string& out, unsigned char value)
{
    constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[value >> 4];
    out += kDigits[value & 0xF];
    out += ',';
}

// A dump line's text column: printable ASCII as itself, else '.'.
std::string TextColumn(const unsigned char* bytes, std::uint32_t count)
{
    std::string text;
    for (std::uint32_t i = 0; i < count; ++i) text += bytes[i] >= 0x20 && bytes[i] <= 0x7E ? char(bytes[i]) : '.';
    return text;
}

// Dumps of 16 bytes or more start on a new line of their own, while shorter ones stay beside the
// parameter's name. The result has no final newline.
std::string HexDump(const unsigned char* bytes, std::uint32_t length, const std::string& indent)
{
    if (length == 0) return "";
    const std::string prefix = kPrefix + "\t" + indent;
    std::string out = length >= kLine ? "\n" + prefix : "";
    std::uint32_t lineStart = 0;
    // Ends the current line with the text of its bytes, from lineStart up to but not including
    // end. The column is not padded, so on a short line it follows the last byte more closely.
    const auto close = [&](std::uint32_t end) { out += "    " + TextColumn(bytes + lineStart, end - lineStart); };
    const bool cut = length > kWhole;
    for (std::uint32_t at = 0; at < length; ++at) {
        // At offset 48 the line holding bytes 32 to 47 is closed, then the index jumps to the last
        // 48 bytes. The byte at the new index is appended below in this same pass, so none of the
        // tail is lost.
        if (cut && at == kEdge) {
            close(at);
            out += "\n" + prefix + "[.................]\n" + prefix;
            at = length - kEdge;
            // Lines in the tail still break at multiples of 16 of the real offset, so the first
            // may be short. For 300 bytes the tail starts at 252: four bytes, then lines from 256,
            // 272 and 288.
            lineStart = at;
        } else if (at > lineStart && at % kLine == 0) {
            // The test against lineStart keeps offset 0, itself a multiple of 16, from closing an
            // empty line.
            close(at);
            out += "\n" + prefix;
            lineStart = at;
        }
        AppendDumpByte(out, bytes[at]);
    }
    // The loop closes a line only when another byte follows, so the last one, full or not, is
    // closed here.
    close(length);
    return out;
}

// The length is bounded by the field's size, so a field filled to its end without a terminator is
// not read past. The name must bring its own equals sign.
std::string Text(const char* name, const char* field, std::size_t size)
{
    return std::string(name) + std::string(field, strnlen(field, size)) + "\n";
}

}  // namespace

std::string Dw2FormatParamInt(const char* name, std::uint32_t value)
{
    return std::string(name) + "=0x" + Hex2(value) + " (" + std::to_string(value) + ")";
}

// Letters are also shown as characters, which makes drive letters readable: 69 gives "=0x45 (69)
// 'E'". Other values, digits included, get numbers only.
std::string Dw2FormatParamByte(const char* name, std::uint8_t value)
{
    std::string text = std::string(name) + "=0x" + Hex2(value) + " (" + std::to_string(value) + ")";
    if ((value >= 'A' && value <= 'Z') || (value >= 'a' && value <= 'z')) text += std::string(" '") + char(value) + "'";
    return text;
}

// For secrets: the bytes go to MaskedText, whereas Dw2FormatParamBuffer would write them out in
// the trace.
std::string Dw2FormatParamMasked(const char* name, const void* secret, std::uint32_t length)
{
    return udw::TraceRecord::MaskedText(name, secret, length);
}

std::string Dw2FormatParamBuffer(const char* name, const void* data, std::uint32_t length, const std::string& indent)
{
    // Null is told apart from empty: a valid pointer with length 0 gives the name and "= " with
    // nothing after it.
    if (data == nullptr) return std::string(name) + "=NULL";
    return std::string(name) + "= " + HexDump(static_cast<const unsigned char*>(data), length, indent);
}

std::string Dw2DumpTokenInfo(const _TUDV32TokenListInfo* info)
{
    if (info == nullptr) return "\tpTokenListInfo=NULL\n";
    const std::string f = kPrefix + "\t\t->";
    std::string out = kPrefix + "\tpTokenListInfo={\n";
    out += Dw2FormatParamInt((f + "dwCountDriveIdentifier").c_str(), info->dwCountDriveIdentifier) + "\n";
    // Eight bytes are below the 16 that start a new line, so this dump stays on the field's own
    // line.
    out += Dw2FormatParamBuffer((f + "a_cDriveIdentifier").c_str(), info->a_cDriveIdentifier, 8) + "\n";
    out += Dw2FormatParamByte((f + "cPublicAreaDriveIdentifier").c_str(), info->cPublicAreaDriveIdentifier) + "\n";
    out += Dw2FormatParamByte((f + "cCDROMDriveIdentifier").c_str(), info->cCDROMDriveIdentifier) + "\n";
    out += Dw2FormatParamByte((f + "cSecureAreaDriveIdentifier").c_str(), info->cSecureAreaDriveIdentifier) + "\n";
    out += Dw2FormatParamInt((f + "iUserHiddenDomainIndex").c_str(), info->iUserHiddenDomainIndex) + "\n";
    out += Dw2FormatParamInt((f + "iAPHiddenDomainIndex").c_str(), info->iAPHiddenDomainIndex) + "\n";
    out += Dw2FormatParamInt((f + "iPublicAreaDriveDomainIndex").c_str(), info->iPublicAreaDriveDomainIndex) + "\n";
    out += Dw2FormatParamInt((f + "iCDROMDriveDomainIndex").c_str(), info->iCDROMDriveDomainIndex) + "\n";
    out += Dw2FormatParamInt((f + "iSecureAreaDDomainIndex").c_str(), info->iSecureAreaDDomainIndex) + "\n";
    return out + kPrefix + "\t}\n";
}

std::string Dw2DumpTokenListInfos(const _TUDV32TokenListInfos* infos)
{
    if (infos == nullptr) return "pTokenListInfos=NULL\n";
    const std::string f = kPrefix + "\t->";
    std::string out = kPrefix + "pTokenListInfos={\n";
    out += Dw2FormatParamInt((f + "dwTokenListInfosStructSize").c_str(), infos->dwTokenListInfosStructSize) + "\n";
    out += Dw2FormatParamByte((f + "byCountToken").c_str(), infos->byCountToken) + "\n";
    // The count comes from the record, so it is limited to the entries the array has. The line
    // above still shows the count as it was reported.
    const std::uint32_t count = infos->byCountToken < _TUDV32TokenListInfos::kEntries ? infos->byCountToken
                                                                                     : _TUDV32TokenListInfos::kEntries;
    for (std::uint32_t i = 0; i < count; ++i) out += Dw2DumpTokenInfo(&infos->entries[i]);
    return out + kPrefix + "}\n";
}

std::string Dw2DumpDeviceInfo(const _TUDV32DeviceInfo* info)
{
    if (info == nullptr) return "pDOV32DeviceInfo=NULL\n";
    const std::string f = kPrefix + "\t->";
    std::string out = kPrefix + "pDOV32DeviceInfo={\n";
    out += Dw2FormatParamInt((f + "dwDOV32DeviceInfoStructSize").c_str(), info->dwDOV32DeviceInfoStructSize) + "\n";
    out += Text((f + "a_byVID=").c_str(), info->a_byVID, sizeof info->a_byVID);
    out += Text((f + "a_byPID=").c_str(), info->a_byPID, sizeof info->a_byPID);
    out += Text((f + "a_bySerialNumber=").c_str(), info->a_bySerialNumber, sizeof info->a_bySerialNumber);
    out += Text((f + "a_byVendorName=").c_str(), info->a_byVendorName, sizeof info->a_byVendorName);
    out += Text((f + "a_byProductName=").c_str(), info->a_byProductName, sizeof info->a_byProductName);
    out += Text((f + "a_byProductInfo=").c_str(), info->a_byProductInfo, sizeof info->a_byProductInfo);
    out += Text((f + "a_byFirmwareVersion=").c_str(), info->a_byFirmwareVersion, sizeof info->a_byFirmwareVersion);
    out += Dw2FormatParamInt((f + "wFirmwareType").c_str(), info->wFirmwareType) + "\n";
    // Signed fields are shown as their unsigned bit pattern, so -1 reads 0xffffffff (4294967295).
    out += Dw2FormatParamInt((f + "iMode").c_str(), static_cast<std::uint32_t>(info->iMode)) + "\n";
    out += Dw2FormatParamInt((f + "iController_ID").c_str(), static_cast<std::uint32_t>(info->iController_ID)) + "\n";
    return out + kPrefix + "}\n";
}

std::string Dw2DumpDomainInfo(const _TUDV32DomainInfo* info)
{
    if (info == nullptr) return "pDOV32DomainInfo=NULL\n";
    const std::string f = kPrefix + "\t->";
    // Copies, as the packed record's fields may not be aligned.
    const std::pair<const char*, std::uint32_t> fields[] = {
        {"dwDOV32DomainInfoStructSize", static_cast<std::uint32_t>(info->dwDOV32DomainInfoStructSize)},
        {"dwDomainSize", static_cast<std::uint32_t>(info->dwDomainSize)},
        {"dwDomainUnitSize", static_cast<std::uint32_t>(info->dwDomainUnitSize)},
        {"dwDomainAccessUnitSize", static_cast<std::uint32_t>(info->dwDomainAccessUnitSize)},
        {"iIsDomainlocked", static_cast<std::uint32_t>(info->iIsDomainlocked)},
        {"iIsLogin", static_cast<std::uint32_t>(info->iIsLogin)},
        {"iIsCreateUser", static_cast<std::uint32_t>(info->iIsCreateUser)},
        {"iIsReadOnlyForUser", static_cast<std::uint32_t>(info->iIsReadOnlyForUser)},
        {"dwCurrentNOA", static_cast<std::uint32_t>(info->dwCurrentNOA)},
        {"dwMaximumNOA", static_cast<std::uint32_t>(info->dwMaximumNOA)},
    };
    std::string out = kPrefix + "pDOV32DomainInfo={\n";
    for (const auto& [name, value] : fields) out += Dw2FormatParamInt((f + name).c_str(), value) + "\n";
    return out + kPrefix + "}\n";
}

std::string Dw2DumpSSHandleInfo(const _TUDV32SSHandleInfo* handle)
{
    if (handle == nullptr) return "DOV32SSHandleInfo=NULL\n";
    const std::string f = kPrefix + "\t->";
    std::string out = kPrefix + "DOV32SSHandleInfo={\n";
    out += Dw2FormatParamByte((f + "byUserIndex").c_str(), handle->byUserIndex) + "\n";
    out += Dw2FormatParamByte((f + "byDomainIndex").c_str(), handle->byDomainIndex) + "\n";
    out += Dw2FormatParamByte((f + "byMaliciousTerminationSupported").c_str(),
                              handle->byMaliciousTerminationSupported) + "\n";
    out += Dw2FormatParamInt((f + "iIsNeedRelease").c_str(), static_cast<std::uint32_t>(handle->iIsNeedRelease)) + "\n";
    // The handle's cipher text is masked, while the fields around it are written in clear.
    out += Dw2FormatParamMasked((f + "a_byHandleCipherText").c_str(), handle->a_byHandleCipherText,
                                sizeof handle->a_byHandleCipherText) + "\n";
    return out + kPrefix + "}\n";
}

// Reads four bytes, which the caller must provide, from last to first, with no dot between the
// first two printed. Bytes 01 02 03 04 give "sdkVer=0403.02.01".
std::string Dw2DumpSdkVersion(const unsigned char* version)
{
    return "sdkVer=" + Hex2(version[3]) + Hex2(version[2]) + "." + Hex2(version[1]) + "." + Hex2(version[0]);
}

}  // namespace f3111
