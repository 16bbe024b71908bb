// The protected hidden area (FF 60-6E) and the partition passwords (FF A0-AA).
#include "sdk/commands/CSCSICommander_FF03.h"

#include <cstring>

using sdkcmd::CommandBlock;
using sdkcmd::kAnyTarget;
using sdkcmd::kNoStaging;
using sdkcmd::StagingBlock;

namespace {

constexpr std::uint32_t kTimeout = 10;
constexpr std::uint32_t kSector = 512;
// Copied to offset 5, the password fills command bytes 5 to 11.
constexpr std::size_t kHiddenPasswordSize = 7;

// FF <sub> 00 <page LE16 in 3-4>.
CommandBlock HiddenBlock(std::uint8_t sub, std::uint16_t page)
{
    CommandBlock cdb{0xFF, sub, 0x00};
    // Low byte first: page 0x0123 is stored as 23 01.
    cdb.PutLE16(3, page);
    return cdb;
}

// Only the exact value 1 counts as set; 2 or 0xFF is treated as clear. Login relies on this,
// whereas SetPassword takes any nonzero flag.
bool IsSet(std::uint8_t flag) { return flag == 1; }

}  // namespace

// Common path of the hidden-page reads and writes, moving one 512-byte page straight from or into
// the caller's buffer. The value and the password both start at command byte 5, so a caller may
// give only one of them; the password methods pass a value of 0.
std::uint32_t CSCSICommander_FF03::HiddenPage(std::uint8_t sub, std::uint16_t page, std::uint8_t direction,
                                              std::uint8_t* buffer, std::uint32_t value,
                                              const std::uint8_t* password) const
{
    if (buffer == nullptr) return 1;
    CommandBlock cdb = HiddenBlock(sub, page);
    // A value of zero is not written at all, so it gives the same command as having no value.
    if (value != 0) cdb.PutLE32(5, value);
    // With no password the copy length is zero. If a value were given as well, the password would
    // overwrite its four bytes.
    cdb.Copy(5, password, password != nullptr ? kHiddenPasswordSize : 0);
    return Issue(kAnyTarget, cdb, direction, buffer, kSector, kTimeout);
}

// The password travels inside the command, not as data, so there is no transfer. Exactly seven
// bytes are read from it and no length is passed, so shorter passwords must be padded by the
// caller.
std::uint32_t CSCSICommander_FF03::HiddenPassword(std::uint8_t sub, std::uint16_t page,
                                                  const std::uint8_t* password) const
{
    if (password == nullptr) return 1;
    CommandBlock cdb = HiddenBlock(sub, page);
    cdb.Copy(5, password, kHiddenPasswordSize);
    return Issue(kAnyTarget, cdb, kNoData, nullptr, 0, kTimeout);
}

// Shared by the 6C, 6D and 6E commands. It always reads 16 bytes from data and sends them through
// a staging block.
std::uint32_t CSCSICommander_FF03::HiddenBlock16(std::uint8_t sub, std::uint16_t page,
                                                 const std::uint8_t* data) const
{
    if (data == nullptr) return 1;
    const CommandBlock cdb = HiddenBlock(sub, page);
    return Staged(
        kAnyTarget, cdb, kDataOut, 16, kTimeout, [&](StagingBlock& s) { s.Copy(0, data, 16); }, kNoStaging);
}

std::uint32_t CSCSICommander_FF03::WriteProtectHiddenPage(std::uint16_t page, const std::uint8_t* buffer) const
{
    return HiddenPage(0x60, page, kDataOut, const_cast<std::uint8_t*>(buffer));
}

// Unlike the other reads of a hidden page, this one can carry a 32-bit value, placed low byte
// first in command bytes 5 to 8.
std::uint32_t CSCSICommander_FF03::ReadProtectHiddenPage(std::uint16_t page, std::uint32_t value,
                                                         std::uint8_t* buffer) const
{
    return HiddenPage(0x61, page, kDataIn, buffer, value);
}

std::uint32_t CSCSICommander_FF03::WriteProtectHiddenPageWithPassword(const std::uint8_t* password,
                                                                      std::uint16_t page,
                                                                      const std::uint8_t* buffer) const
{
    // HiddenPage takes a null password to mean that none is wanted, so without this check the 62
    // command would go out with no password in it.
    if (password == nullptr) return 1;
    return HiddenPage(0x62, page, kDataOut, const_cast<std::uint8_t*>(buffer), 0, password);
}

std::uint32_t CSCSICommander_FF03::ReadProtectHiddenPageWithPassword(const std::uint8_t* password,
                                                                     std::uint16_t page, std::uint8_t* buffer) const
{
    // Needed for the same reason as in the write: HiddenPage would accept the null and send 63
    // without a password.
    if (password == nullptr) return 1;
    return HiddenPage(0x63, page, kDataIn, buffer, 0, password);
}

// The 64 to 67 commands have an identical layout, page and seven password bytes, and differ only
// in their sub-code.
std::uint32_t CSCSICommander_FF03::SetPWSProtectHidden64(std::uint16_t page, const std::uint8_t* password) const
{
    return HiddenPassword(0x64, page, password);
}

std::uint32_t CSCSICommander_FF03::SetPWSProtectHidden65(std::uint16_t page, const std::uint8_t* password) const
{
    return HiddenPassword(0x65, page, password);
}

std::uint32_t CSCSICommander_FF03::DisablePWSProtectHidden66(std::uint16_t page, const std::uint8_t* password) const
{
    return HiddenPassword(0x66, page, password);
}

std::uint32_t CSCSICommander_FF03::DisablePWSProtectHidden67(std::uint16_t page, const std::uint8_t* password) const
{
    return HiddenPassword(0x67, page, password);
}

// Both results are cleared before the command is issued, so old values do not survive a call that
// copies no reply. The reply is two bytes, one for each output.
std::uint32_t CSCSICommander_FF03::GetAttemptsProtectHidden(std::uint16_t page, std::uint8_t* first,
                                                            std::uint8_t* second) const
{
    if (first == nullptr || second == nullptr) return 1;
    *first = 0;
    *second = 0;
    const CommandBlock cdb = HiddenBlock(0x68, page);
    return Staged(kAnyTarget, cdb, kDataIn, 2, kTimeout, kNoStaging, [&](StagingBlock& s) {
        *first = s[0];
        *second = s[1];
    });
}

// Takes no password, unlike the two disable commands; the page number is its whole argument.
std::uint32_t CSCSICommander_FF03::ClearPWSProtectHidden(std::uint16_t page) const
{
    const CommandBlock cdb = HiddenBlock(0x69, page);
    return Issue(kAnyTarget, cdb, kNoData, nullptr, 0, kTimeout);
}

// Same layout as the 60 write with another sub-code; 6B is the matching read.
std::uint32_t CSCSICommander_FF03::WriteProtectHiddenPage6A(std::uint16_t page, const std::uint8_t* buffer) const
{
    return HiddenPage(0x6A, page, kDataOut, const_cast<std::uint8_t*>(buffer));
}

std::uint32_t CSCSICommander_FF03::ReadProtectHiddenPage6B(std::uint16_t page, std::uint8_t* buffer) const
{
    return HiddenPage(0x6B, page, kDataIn, buffer);
}

std::uint32_t CSCSICommander_FF03::SetProtectHiddenBlock6C(std::uint16_t page, const std::uint8_t* data) const
{
    return HiddenBlock16(0x6C, page, data);
}

std::uint32_t CSCSICommander_FF03::SetProtectHiddenBlock6D(std::uint16_t page, const std::uint8_t* data) const
{
    return HiddenBlock16(0x6D, page, data);
}

std::uint32_t CSCSICommander_FF03::SetProtectHiddenBlock6E(std::uint16_t page, const std::uint8_t* data) const
{
    return HiddenBlock16(0x6E, page, data);
}

// The short form: p is 0 and the reply is 16 bytes.
std::uint32_t CSCSICommander_FF03::GetPasswordStatus(std::uint8_t partition, std::uint8_t* out) const
{
    return GetPasswordStatusEx(partition, 0, out, 16);
}

// Only replies of 16 or 32 bytes are accepted. The length is not part of the command, it just sets
// the transfer size, so the caller has to choose the one that fits p.
std::uint32_t CSCSICommander_FF03::GetPasswordStatusEx(std::uint8_t partition, std::uint8_t p, std::uint8_t* out,
                                                       std::uint32_t length) const
{
    if (out == nullptr || (length != 16 && length != 32)) return 1;
    // Clearing comes after the length check, which bounds how much of the caller's buffer is
    // written.
    std::memset(out, 0, length);
    const CommandBlock cdb{0xFF, 0xA0, 0x00, partition, p};
    return Staged(kAnyTarget, cdb, kDataIn, length, kTimeout, kNoStaging,
                  [&](StagingBlock& s) { std::memcpy(out, s.data(), length); });
}

std::uint32_t CSCSICommander_FF03::GetPasswordWordA1(std::uint8_t partition, std::uint32_t* out) const
{
    if (out == nullptr) return 1;
    *out = 0;
    const CommandBlock cdb{0xFF, 0xA1, 0x00, partition};
    return Staged(kAnyTarget, cdb, kDataIn, 4, kTimeout, kNoStaging, [out](StagingBlock& s) { *out = s.GetLE32(0); });
}

// Length must match the form exactly: 20 bytes for form 1, 36 for form 2. This is stricter than
// PasswordPayload, which accepts longer buffers. The form is only used for this check and is not
// sent.
std::uint32_t CSCSICommander_FF03::SetPassword(std::uint8_t partition, const std::uint8_t* payload,
                                               std::uint16_t length, std::uint8_t flag, std::uint32_t form) const
{
    const bool sized = (form == 1 && length == 20) || (form == 2 && length == 36);
    if (payload == nullptr || !sized) return 1;
    CommandBlock cdb{0xFF, 0xA2, 0x00, partition};
    if (flag != 0) cdb[6] = 0x41;
    // The sub-code is repeated in byte 7 of this command, whether or not the flag is set.
    cdb[7] = 0xA2;
    // The timeout is 40 here, four times that of the other commands in this group.
    return Issue(kAnyTarget, cdb, kDataOut, const_cast<std::uint8_t*>(payload), length, 40);
}

std::uint32_t CSCSICommander_FF03::SetPassword20(std::uint8_t partition, const std::uint8_t* payload,
                                                 std::uint16_t length, std::uint8_t flag) const
{
    return SetPassword(partition, payload, length, flag, 1);
}

// The output is cleared before the mode is checked, so mode 3 returns 1 and leaves 0. The layout
// is that of FF 20 in QueryPartitionSize: value in bytes 4 to 7, mode in byte 8.
std::uint32_t CSCSICommander_FF03::QueryPasswordA3(std::uint8_t partition, std::uint32_t value, std::uint8_t mode,
                                                   std::uint32_t* out) const
{
    if (out == nullptr) return 1;
    *out = 0;
    if (mode > 2) return 1;
    CommandBlock cdb{0xFF, 0xA3, 0x00, partition};
    cdb.PutLE32(4, value);
    cdb[8] = mode;
    return Staged(kAnyTarget, cdb, kDataIn, 4, kTimeout, kNoStaging, [out](StagingBlock& s) { *out = s.GetLE32(0); });
}

// Common path of the password commands with a fixed payload. Length is a minimum: ChangePassword
// given 40 bytes sends the first 32, given 31 it returns 1.
std::uint32_t CSCSICommander_FF03::PasswordPayload(std::uint8_t sub, std::uint8_t partition,
                                                   const std::uint8_t* payload, std::uint16_t length,
                                                   std::uint16_t size, std::uint8_t byte4) const
{
    if (payload == nullptr || length < size) return 1;
    const CommandBlock cdb{0xFF, sub, 0x00, partition, byte4};
    return Issue(kAnyTarget, cdb, kDataOut, const_cast<std::uint8_t*>(payload), size, kTimeout);
}

// Sends the first 16 payload bytes. Unless extended is exactly 1, bytes 5 and 6 are left alone and
// altForm, hasValue, value and highBit have no effect.
std::uint32_t CSCSICommander_FF03::Login(std::uint8_t partition, const std::uint8_t* payload, std::uint16_t length,
                                         std::uint8_t b4, std::uint8_t extended, std::uint8_t altForm,
                                         std::uint8_t hasValue, std::uint8_t value, std::uint8_t highBit) const
{
    if (payload == nullptr || length < 16) return 1;
    CommandBlock cdb{0xFF, 0xA4, 0x00, partition, b4};
    if (IsSet(extended)) {
        cdb[6] = IsSet(altForm) ? 6 : 4;
        // The low seven bits come from value and the top bit only from highBit. A value of 0xC5
        // gives 0x45 with highBit 0 and 0xC5 with highBit 1.
        if (IsSet(hasValue)) cdb[5] = static_cast<std::uint8_t>((value & 0x7F) | (IsSet(highBit) ? 0x80 : 0x00));
    }
    return Issue(kAnyTarget, cdb, kDataOut, const_cast<std::uint8_t*>(payload), 16, kTimeout);
}

// Gives the same command as Login with b4 and extended both 0.
std::uint32_t CSCSICommander_FF03::LoginSimple(std::uint8_t partition, const std::uint8_t* payload,
                                               std::uint16_t length) const
{
    return PasswordPayload(0xA4, partition, payload, length, 16, 0);
}

std::uint32_t CSCSICommander_FF03::Logout(std::uint8_t partition) const
{
    const CommandBlock cdb{0xFF, 0xA5, 0x00, partition};
    return Issue(kAnyTarget, cdb, kNoData, nullptr, 0, kTimeout);
}

// The payload is 32 bytes, twice that of a login, and p goes into command byte 4.
// ChangePasswordSimple is the same call with p = 0.
std::uint32_t CSCSICommander_FF03::ChangePassword(std::uint8_t partition, const std::uint8_t* payload,
                                                  std::uint16_t length, std::uint8_t p) const
{
    return PasswordPayload(0xA6, partition, payload, length, 32, p);
}

std::uint32_t CSCSICommander_FF03::ChangePasswordSimple(std::uint8_t partition, const std::uint8_t* payload,
                                                        std::uint16_t length) const
{
    return PasswordPayload(0xA6, partition, payload, length, 32, 0);
}

// Takes a 16-byte payload, like a login, not the 32 bytes of a change.
std::uint32_t CSCSICommander_FF03::DisablePassword(std::uint8_t partition, const std::uint8_t* payload,
                                                   std::uint16_t length) const
{
    return PasswordPayload(0xA7, partition, payload, length, 16, 0);
}

// Same shape as ChangePassword under sub-code A8: 32 bytes and p in command byte 4.
std::uint32_t CSCSICommander_FF03::ReassignPassword(std::uint8_t partition, const std::uint8_t* payload,
                                                    std::uint16_t length, std::uint8_t p) const
{
    return PasswordPayload(0xA8, partition, payload, length, 32, p);
}

std::uint32_t CSCSICommander_FF03::PasswordCommandAA(std::uint8_t partition) const
{
    const CommandBlock cdb{0xFF, 0xAA, 0x00, partition};
    return Issue(kAnyTarget, cdb, kNoData, nullptr, 0, kTimeout);
}
