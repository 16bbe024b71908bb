// The drive's manufacturer domain (user 254 in domain 130, opened with a vendor password):
// rewriting the identity the drive reports, and installing the device-authentication key.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/DomainChecks.h"
#include "families/f3111/api/SdkState.h"
#include "families/f3111/api/SessionCall.h"
#include "families/f3111/api/TokenDevice.h"
#include "platform/SecureBytes.h"

namespace f3111 {
namespace {

constexpr std::uint8_t kMakerUser = 254;
constexpr std::uint8_t kMakerDomain = 130;
constexpr std::uint8_t kMakerSlot = 3;
constexpr std::uint32_t kVendorPassword = 64;
constexpr std::uint32_t kProvedPrefix = 8;
constexpr std::uint32_t kBlockBytes = 448;
constexpr std::size_t kMaxSerial = 50;
constexpr std::size_t kKeptTail = 16;

// The field's text up to its NUL; false when the field has none within its width.
template <std::size_t N>
bool FieldText(const char (&field)[N], std::string_view* text)
{
    const std::size_t n = strnlen(field, N);
    if (n == N) return false;
    *text = std::string_view(field, n);
    return true;
}

// Four hexadecimal digits, or empty (unchanged).
bool ValidId(std::string_view text)
{
    return text.empty() || (text.size() == 4 && CUDVDevice_Base::CheckHexString(text.data(), 4) == 0);
}

std::uint8_t HexByte(std::string_view two)
{
    const auto digit = [](char c) {
        return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    };
    return static_cast<std::uint8_t>(digit(two[0]) << 4 | digit(two[1]));
}

void PutId(std::uint8_t* block, std::size_t at, std::string_view text)
{
    block[at] = HexByte(text.substr(2, 2));
    block[at + 1] = HexByte(text.substr(0, 2));
}

// A USB string descriptor of one-byte characters in 24 bytes after its two header bytes.
void PutDescriptor(std::uint8_t* block, std::size_t at, std::string_view text)
{
    const std::size_t n = std::min<std::size_t>(text.size(), 24);
    std::memset(block + at + 2, 0, 24);
    block[at] = static_cast<std::uint8_t>(2 * n + 2);
    block[at + 1] = 3;
    std::memcpy(block + at + 2, text.data(), n);
}

void PutPadded(std::uint8_t* block, std::size_t at, std::size_t width, std::string_view text, std::uint8_t fill)
{
    std::memset(block + at, fill, width);
    std::memcpy(block + at, text.data(), std::min(text.size(), width));
}

// The new serial with the last 16 characters of the one in the block when that has 16 or
// more.
std::string SerialWithTail(const std::uint8_t* block, std::string_view text)
{
    char old[kMaxSerial + 1] = {};
    CUDVDevice_Base::DecodeSerial(block, old);
    std::string serial(text);
    const std::size_t oldLength = strnlen(old, sizeof old);
    if (oldLength >= kKeptTail) serial.append(old + oldLength - kKeptTail, kKeptTail);
    return serial;
}

// A serial of at most 50 characters: 12 in the even bytes from 98, 12 in the odd ones, the
// rest from byte 122.
void PutSerial(std::uint8_t* block, std::string_view serial)
{
    std::memset(block + 96, 0, 52);
    block[96] = static_cast<std::uint8_t>(2 * serial.size() + 2);
    block[97] = 3;
    for (std::size_t i = 0; i < serial.size(); ++i) {
        const std::size_t at = i < 24 ? 98 + i / 12 + 2 * (i % 12) : 98 + i;
        block[at] = static_cast<std::uint8_t>(serial[i]);
    }
}

struct IdentityTexts {
    std::string_view vid, pid, serial, vendor, product, inquiryVendor, productInfo, revision;
};

bool ReadTexts(const _TUDV32UpdatedDeviceInfo& info, IdentityTexts* t)
{
    return FieldText(info.a_byVID, &t->vid) && FieldText(info.a_byPID, &t->pid) &&
           FieldText(info.a_bySerialNumber, &t->serial) && FieldText(info.a_byVendorName, &t->vendor) &&
           FieldText(info.a_byProductName, &t->product) && FieldText(info.a_byInquiryVendor, &t->inquiryVendor) &&
           FieldText(info.a_byProductInfo, &t->productInfo) && FieldText(info.a_byInquiryRevision, &t->revision);
}

// The items of the non-empty texts written into the block; how many there were.
int ApplyTexts(const IdentityTexts& t, std::uint8_t* block)
{
    int changed = 0;
    const auto put = [&changed](std::string_view text, auto write) {
        if (text.empty()) return;
        write(text);
        ++changed;
    };
    put(t.vid, [&](std::string_view s) { PutId(block, 8, s); });
    put(t.pid, [&](std::string_view s) { PutId(block, 10, s); });
    put(t.vendor, [&](std::string_view s) { PutDescriptor(block, 44, s); });
    put(t.product, [&](std::string_view s) { PutDescriptor(block, 70, s); });
    put(t.serial, [&](std::string_view s) { PutSerial(block, s); });
    put(t.productInfo, [&](std::string_view s) { PutPadded(block, 156, 16, s, 0x20); });
    put(t.inquiryVendor, [&](std::string_view s) { PutPadded(block, 176, 8, s, 0x20); });
    put(t.revision, [&](std::string_view s) { PutPadded(block, 184, 4, s, 0); });
    return changed;
}

// Opens the manufacturer session proving `proved`; runs work(block) and releases the
// session, whose failure (26) replaces the work's answer. Key and block are wiped.
template <class Work>
std::uint32_t InMakerSession(CUDVDevice& device, const platform::SecureBytes& proved, Work work)
{
    std::uint8_t key[SessionCall::kKeySize];
    std::uint8_t block[SessionCall::kBlockSize] = {};
    std::uint32_t result = kDovPageUnreadable;
    if (GetDeviceAuthKey(key)) {
        result = HandshakeSession(device, key, proved, kMakerUser, kMakerDomain, kMakerSlot, 0, block);
        if (result == kDovOk) {
            result = work(key, block);
            if (device.SendSessionBlock(block[29], block[30], block[31], block + 64, block + 96) != 0) {
                result = kDovReleaseFailed;
            }
        }
    }
    platform::SecureWipe(key, sizeof key);
    platform::SecureWipe(block, sizeof block);
    return result;
}

}  // namespace

unsigned int DOV_DD_UpdateDeviceInfo(char tokenDriveIdentifier, const unsigned char* p_byDev_PWS,
                                     unsigned int dwLengthDev_PWS, _TUDV32UpdatedDeviceInfo* pDOV32UpdatedDeviceInfo)
{
    if (!Sdk().initialised) return kDovNotStarted;
    if (!IsLetterToken(tokenDriveIdentifier)) return kDovBadArgument;
    if (dwLengthDev_PWS != kVendorPassword || p_byDev_PWS == nullptr || pDOV32UpdatedDeviceInfo == nullptr ||
        pDOV32UpdatedDeviceInfo->dwDOV32UpdatedDeviceInfoStructSize != _TUDV32UpdatedDeviceInfo::kSize) {
        return kDovBadArgument;
    }
    IdentityTexts texts;
    if (!ReadTexts(*pDOV32UpdatedDeviceInfo, &texts) || !ValidId(texts.vid) || !ValidId(texts.pid) ||
        texts.serial.size() > kMaxSerial) {
        return kDovBadArgument;
    }
    CUDVDevice device;
    const std::uint32_t prepared = OpenTokenDevice(tokenDriveIdentifier, device, Profile::kPlain);
    if (prepared != kDovOk) return prepared;
    std::uint8_t page[CUDVDevice_Base::kPageSize] = {};
    if (device.ReadInfoPage(nullptr, page) != 0) return kDovPageUnreadable;
    // A serial that does not fit with the kept tail is refused, not cut.
    const std::string serial = texts.serial.empty() ? std::string() : SerialWithTail(page, texts.serial);
    if (serial.size() > kMaxSerial) return kDovBadArgument;
    texts.serial = serial;
    const platform::SecureBytes vendor(p_byDev_PWS, p_byDev_PWS + kVendorPassword);
    return InMakerSession(device, vendor, [&](const std::uint8_t*, std::uint8_t* block) -> std::uint32_t {
        if (ApplyTexts(texts, page) == 0) return kDovOk;
        return device.UpdateDeviceInfo(block, page, kBlockBytes) != 0 ? kDovNoticeFailed : kDovOk;
    });
}

unsigned int DOV_DD_InstallDeviceAuthKey(char tokenDriveIdentifier, Handle* handle, const unsigned char* firstPassword,
                                         unsigned int firstLength, const unsigned char* secondPassword,
                                         unsigned int secondLength)
{
    const std::uint32_t checked = SessionCall::Check(tokenDriveIdentifier, handle);
    if (checked != kDovOk) return checked;
    if (!ValidPasswordLength(firstLength) || !ValidPasswordLength(secondLength)) return kDovBadArgument;
    if (firstPassword == nullptr || secondPassword == nullptr) return kDovPasswordUnreadable;
    CUDVDevice device;
    const std::uint32_t prepared = OpenTokenDevice(tokenDriveIdentifier, device, Profile::kFull);
    if (prepared != kDovOk) return prepared;
    // Only the first eight bytes prove the session, whatever length is given.
    const platform::SecureBytes prefix(firstPassword, firstPassword + kProvedPrefix);
    return InMakerSession(device, prefix, [&](const std::uint8_t* key, std::uint8_t* block) -> std::uint32_t {
        return device.SetPasswordPair32(block, secondPassword, secondLength, key, SessionCall::kKeySize) != 0
                   ? kDovStorageResetFailed
                   : kDovOk;
    });
}

}  // namespace f3111
