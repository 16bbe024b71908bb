/*
 * Builds F3 commands for one device and sends them in two ways. Unprotected ones go through Plain,
 * straight with the caller's buffer, or PlainIn, through a staging block. Protected ones go
 * through ProtectedWrite and ProtectedRead, which bind a device and hand the caller's session
 * block to the secure transport. Passwords are first packed into a fixed record of three entries,
 * each with its own length and CRC-32. No session state is kept here: the caller owns the session
 * block and passes it to each protected call. Zero means success, and argument errors return
 * before anything is sent.
 */
#include "sdk/commands/CSCSICommander_U32.h"

#include <cstring>

#include "sdk/commands/CCRC32.h"
#include "sdk/crypto/ByteOrder.h"

using sdkcmd::CommandBlock;
using sdkcmd::kAnyTarget;
using sdkcmd::kNoStaging;
using sdkcmd::StagingBlock;

namespace {

constexpr std::uint32_t kTimeout = 10;
// Size of one page and of the fixed status, reply and session blocks; the CD image writes count in
// 2048-byte blocks instead.
constexpr std::uint32_t kUnit = 512;

// The argument order differs from the byte order: the slot lands in byte 1 and the op in byte 2.
CommandBlock F3(std::uint8_t op, std::uint8_t slot = 0) { return CommandBlock{0xF3, slot, op}; }

// F3 00 <op> <first BE32 in 4-7> <count BE32 in 8-11>.
CommandBlock F3Range(std::uint8_t op, std::uint32_t first, std::uint32_t count)
{
    // Uses slot 0 and leaves byte 3 for the caller, as WriteCDROMBlocks does with its area. A
    // count of 300 becomes 00 00 01 2C in bytes 8 to 11.
    CommandBlock cdb = F3(op);
    cdb.PutBE32(4, first);
    cdb.PutBE32(8, count);
    return cdb;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t length, std::uint32_t initial)
{
    return CCRC32().Compute(data, static_cast<std::uint32_t>(length), initial);
}

// One entry: length, three zeros, CRC-32 (initial length << 24) LE, the password.
std::uint32_t PutEntry(std::uint8_t* entry, const std::uint8_t* password, std::uint32_t length)
{
    // A null password is allowed only with length 0, which makes an empty entry.
    if (length > CSCSICommander_U32::kMaxPasswordLength || (password == nullptr && length != 0)) return 1;
    entry[0] = static_cast<std::uint8_t>(length);
    // The length seeds the CRC through its top byte: 6 characters start from 0x06000000. An empty
    // entry stores 0 without computing anything. Bytes 1 to 3 are not written here, so their zeros
    // depend on the record having been cleared beforehand.
    const std::uint32_t crc = length == 0 ? 0 : Crc32(password, length, length << 24);
    // Low byte first: a CRC of 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i) entry[4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    if (length != 0) std::memcpy(entry + 8, password, length);
    return 0;
}

}  // namespace

// Transfers directly from or into the caller's buffer, so the buffer must hold length bytes; the
// callers check that.
std::uint32_t CSCSICommander_U32::Plain(const CommandBlock& cdb, std::uint8_t direction, std::uint8_t* buffer,
                                        std::uint32_t length) const
{
    return Issue(kAnyTarget, cdb, direction, buffer, length, kTimeout);
}

// Receives one unit in a staging block and copies it out afterwards. The buffer is not checked
// here, so callers must have made sure of 512 writable bytes.
std::uint32_t CSCSICommander_U32::PlainIn(const CommandBlock& cdb, std::uint8_t* buffer) const
{
    return Staged(kAnyTarget, cdb, kDataIn, kUnit, kTimeout, kNoStaging,
                  [buffer](StagingBlock& s) { std::memcpy(buffer, s.data(), kUnit); });
}

std::uint32_t CSCSICommander_U32::ReadSecureStatus(std::uint8_t* buffer, std::uint32_t length) const
{
    if (buffer == nullptr || length < kUnit) return 1;
    return PlainIn(F3(0x00), buffer);
}

// Tells its argument errors apart: 1 for a null buffer, 2 for a short one, 3 for a slot above 4.
// The other slot commands leave the slot unchecked.
std::uint32_t CSCSICommander_U32::ReadSessionStatus(std::uint8_t slot, std::uint8_t* buffer,
                                                    std::uint32_t length) const
{
    if (buffer == nullptr) return 1;
    if (length < kUnit) return 2;
    if (slot > 4) return 3;
    // Clears just the unit that is read, not the rest of a longer buffer.
    std::memset(buffer, 0, kUnit);
    return Plain(F3(0x80, slot), kDataIn, buffer, kUnit);
}

// First step of the session exchange. It carries three parameter bytes and no CRC, unlike steps 2
// to 5, which share SessionStep.
std::uint32_t CSCSICommander_U32::SessionStep1(std::uint8_t slot, std::uint8_t a, std::uint8_t b,
                                               std::uint8_t* buffer, std::uint32_t length, std::uint8_t c) const
{
    if (buffer == nullptr || length < kUnit) return 1;
    std::memset(buffer, 0, kUnit);
    CommandBlock cdb = F3(0x01, slot);
    cdb[3] = a;
    cdb[4] = b;
    cdb[5] = c;
    return PlainIn(cdb, buffer);
}

// Common path of steps 2 to 5: even steps write one unit, odd ones read one. The caller supplies
// the starting value of the CRC that goes into the command.
std::uint32_t CSCSICommander_U32::SessionStep(std::uint8_t op, std::uint32_t initial, std::uint8_t slot,
                                              std::uint8_t direction, std::uint8_t* buffer,
                                              std::uint32_t length) const
{
    if (buffer == nullptr || length < kUnit) return 1;
    CommandBlock cdb = F3(op, slot);
    // The CRC covers command bytes 0 to 7, slot and op included, and is stored low byte first in
    // bytes 8 to 11. Any change to the first eight bytes must be made before this line, or the CRC
    // no longer matches them.
    cdb.PutLE32(8, Crc32(cdb.data(), 8, initial));
    // The write returns before the clearing below, which would otherwise wipe the payload it is
    // about to send.
    if (direction == kDataOut) return Plain(cdb, kDataOut, buffer, kUnit);
    std::memset(buffer, 0, kUnit);
    return PlainIn(cdb, buffer);
}

std::uint32_t CSCSICommander_U32::SessionStep2(std::uint32_t initial, std::uint8_t slot, const std::uint8_t* buffer,
                                               std::uint32_t length) const
{
    return SessionStep(0x02, initial, slot, kDataOut, const_cast<std::uint8_t*>(buffer), length);
}

std::uint32_t CSCSICommander_U32::SessionStep3(std::uint32_t initial, std::uint8_t slot, std::uint8_t* buffer,
                                               std::uint32_t length) const
{
    return SessionStep(0x03, initial, slot, kDataIn, buffer, length);
}

std::uint32_t CSCSICommander_U32::SessionStep4(std::uint32_t initial, std::uint8_t slot, const std::uint8_t* buffer,
                                               std::uint32_t length) const
{
    return SessionStep(0x04, initial, slot, kDataOut, const_cast<std::uint8_t*>(buffer), length);
}

std::uint32_t CSCSICommander_U32::SessionStep5(std::uint32_t initial, std::uint8_t slot, std::uint8_t* buffer,
                                               std::uint32_t length) const
{
    return SessionStep(0x05, initial, slot, kDataIn, buffer, length);
}

// Sends one unit of data along with the release. The command has no CRC, so no starting value is
// needed.
std::uint32_t CSCSICommander_U32::ReleaseSession(std::uint8_t slot, const std::uint8_t* buffer,
                                                 std::uint32_t length) const
{
    if (buffer == nullptr || length < kUnit) return 1;
    return Plain(F3(0x06, slot), kDataOut, const_cast<std::uint8_t*>(buffer), kUnit);
}

std::uint32_t CSCSICommander_U32::ReadReply(std::uint8_t slot, std::uint8_t* buffer, std::uint32_t length) const
{
    if (buffer == nullptr || length < kUnit) return 1;
    std::memset(buffer, 0, kUnit);
    return PlainIn(F3(0x07, slot), buffer);
}

std::uint32_t CSCSICommander_U32::WriteCDROMBlocks(std::uint8_t area, std::uint32_t first, std::uint32_t count,
                                                   const std::uint8_t* buffer) const
{
    // Nothing to write counts as success, and this comes before the null check, so a null buffer
    // with count 0 also returns 0.
    if (count == 0) return 0;
    std::uint32_t length = 0;
    if (buffer == nullptr || !sdkcmd::TransferLength(count, 2048, length)) return 1;
    // The blocks are 2048 bytes and go out without a session; WriteBlockCD is the protected
    // counterpart and counts in 512-byte pages.
    CommandBlock cdb = F3Range(0x42, first, count);
    cdb[3] = area;
    return Plain(cdb, kDataOut, const_cast<std::uint8_t*>(buffer), length);
}

// Copies the whole unit, then replaces two of its words with host-order values so the caller can
// read them as plain integers. The buffer must hold 512 bytes.
std::uint32_t CSCSICommander_U32::ReadBlock34(std::uint8_t* buffer) const
{
    if (buffer == nullptr) return 1;
    return Staged(kAnyTarget, F3(0x34), kDataIn, kUnit, kTimeout, kNoStaging, [buffer](StagingBlock& s) {
        std::memcpy(buffer, s.data(), kUnit);
        for (const std::size_t at : {0, 8}) {
            // Reads from the staging block, which still has the bytes as received. For 00 00 10 00
            // the value is 4096, which a little-endian host then stores as 00 10 00 00. Only
            // offsets 0 and 8 are converted.
            const std::uint32_t host = GetBE32(s.data() + at);
            std::memcpy(buffer + at, &host, 4);
        }
    });
}

// Parameter p must be below 64 and goes into byte 3. ReadBlock36 has the same range and layout for
// reading.
std::uint32_t CSCSICommander_U32::WriteBlock35(std::uint8_t p, const std::uint8_t* buffer) const
{
    if (p >= 64 || buffer == nullptr) return 1;
    CommandBlock cdb = F3(0x35);
    cdb[3] = p;
    return Plain(cdb, kDataOut, const_cast<std::uint8_t*>(buffer), kUnit);
}

std::uint32_t CSCSICommander_U32::ReadBlock36(std::uint8_t p, std::uint8_t* buffer) const
{
    if (p >= 64 || buffer == nullptr) return 1;
    CommandBlock cdb = F3(0x36);
    cdb[3] = p;
    return Plain(cdb, kDataIn, buffer, kUnit);
}

// Built by hand because it belongs to the 06 group and not to F3; the letters must sit in bytes 8
// to 10.
std::uint32_t CSCSICommander_U32::IndicatorCommand0D(std::uint8_t p, std::uint8_t q) const
{
    const CommandBlock cdb{0x06, 0x0D, p, q, 0x00, 0x00, 0x00, 0x00, 'L', 'E', 'D', 0x00};
    return Plain(cdb, kNoData, nullptr, 0);
}

// Single exit for protected commands that send data or nothing. Callers describe the payload
// either in 512-byte pages or as a parameter length in bytes and set the other to 0; a command
// without payload sets both to 0. The result of SecureWrite is returned unchanged.
std::uint32_t CSCSICommander_U32::ProtectedWrite(std::uint8_t* session, const CommandBlock& cdb,
                                                 const std::uint8_t* data, std::uint32_t pages,
                                                 std::uint32_t parameterLength, bool reply) const
{
    if (session == nullptr) return 1;
    CDeviceIO io;
    if (BindTarget(&io, kAnyTarget) != 0) return 1;
    return io.SecureWrite(session, cdb.data(), data, pages, parameterLength, reply);
}

// Reading side of ProtectedWrite with the same choice: a page count for the hidden area, a byte
// length for the short replies.
std::uint32_t CSCSICommander_U32::ProtectedRead(std::uint8_t* session, const CommandBlock& cdb, std::uint8_t* data,
                                                std::uint32_t pages, std::uint32_t payloadLength) const
{
    if (session == nullptr) return 1;
    CDeviceIO io;
    if (BindTarget(&io, kAnyTarget) != 0) return 1;
    return io.SecureRead(session, cdb.data(), data, pages, payloadLength);
}

// For commands whose only content is the password record. Those that also need parameter bytes,
// such as Login and CreateUser, build their command themselves.
std::uint32_t CSCSICommander_U32::WriteRecord(std::uint8_t* session, std::uint8_t op, const Record& record) const
{
    return ProtectedWrite(session, F3(op), record.data(), 0, kRecordSize);
}

std::uint32_t CSCSICommander_U32::GetDomainInfo(std::uint8_t* session, std::uint8_t* out) const
{
    // Null arguments return 16 here, not the 1 used elsewhere. The session is tested here as well,
    // because ProtectedRead would answer 1 for it.
    if (session == nullptr || out == nullptr) return 16;
    return ProtectedRead(session, F3(0x10), out, 0, 446);
}

namespace {

// The checks shared by the paged hidden-area and CD writes and reads (count 0 is the caller's).
bool PagedArguments(const std::uint8_t* session, const std::uint8_t* data, std::uint32_t count,
                    std::uint32_t length, std::uint32_t countAgain)
{
    // The count is given twice and both must agree. The product is taken in 64 bits because
    // 0x800000 pages of 512 bytes are exactly 2^32, which would wrap to 0 and let any length pass.
    // Eight pages need a length of at least 4096.
    return session != nullptr && data != nullptr && count == countAgain &&
           std::uint64_t{length} >= std::uint64_t{count} * kUnit;
}

}  // namespace

std::uint32_t CSCSICommander_U32::PagedWrite(std::uint8_t* session, std::uint8_t op, std::uint32_t firstPage,
                                             std::uint32_t count, const std::uint8_t* data, std::uint32_t length,
                                             std::uint32_t countAgain) const
{
    // Must come before the argument check: with nothing to write, even null pointers return
    // success.
    if (count == 0) return 0;
    if (!PagedArguments(session, data, count, length, countAgain)) return 1;
    return ProtectedWrite(session, F3Range(op, firstPage, count), data, count, 0);
}

std::uint32_t CSCSICommander_U32::WriteHiddenArea(std::uint8_t* session, std::uint32_t firstPage,
                                                  std::uint32_t count, const std::uint8_t* data,
                                                  std::uint32_t length, std::uint32_t countAgain) const
{
    return PagedWrite(session, 0x11, firstPage, count, data, length, countAgain);
}

// Has its own body because a read clears the target first. Otherwise it follows PagedWrite,
// including success for a count of 0.
std::uint32_t CSCSICommander_U32::ReadHiddenArea(std::uint8_t* session, std::uint32_t firstPage,
                                                 std::uint32_t count, std::uint8_t* data, std::uint32_t length,
                                                 std::uint32_t countAgain) const
{
    if (count == 0) return 0;
    if (!PagedArguments(session, data, count, length, countAgain)) return 1;
    // Runs only after PagedArguments has shown that the buffer covers count pages.
    std::memset(data, 0, std::size_t{count} * kUnit);
    return ProtectedRead(session, F3Range(0x12, firstPage, count), data, count, 0);
}

// No data is sent, just the range. The unit serves as an alignment rule and is not passed on: with
// a unit of 64, a count of 128 is accepted and 100 returns 1.
std::uint32_t CSCSICommander_U32::ClearHiddenArea(std::uint8_t* session, std::uint32_t firstPage,
                                                  std::uint32_t count, std::uint32_t unit) const
{
    if (count == 0) return 0;
    // The zero test has to stand before the remainder, which would divide by zero.
    if (session == nullptr || unit == 0 || count % unit != 0) return 1;
    return ProtectedWrite(session, F3Range(0x13, firstPage, count), nullptr, 0, 0);
}

// Sends a record with one password and two empty entries. The parameters are not in byte order: x3
// goes to byte 3 and x4 to byte 4. Only d equal to 1 lets x4 through and gives byte 6 a nonzero
// value.
std::uint32_t CSCSICommander_U32::Login(std::uint8_t* session, const std::uint8_t* password, std::uint32_t length,
                                        std::uint8_t x4, std::uint8_t x3, std::uint8_t x5, std::uint8_t d,
                                        std::uint8_t e) const
{
    Record record;
    if (BuildPasswordRecord(record.data(), password, length) != 0) return 1;
    CommandBlock cdb = F3(0x14);
    cdb[3] = x3;
    cdb[4] = d == 1 ? x4 : 0;
    // Only the lowest bit is used, so 2 counts as 0.
    cdb[5] = x5 & 1;
    // With d = 1, e = 1 gives 6 and any other e gives 4; without d it is 0 whatever e is.
    cdb[6] = d != 1 ? 0 : e == 1 ? 6 : 4;
    return ProtectedWrite(session, cdb, record.data(), 0, kRecordSize);
}

std::uint32_t CSCSICommander_U32::Logout(std::uint8_t* session) const
{
    return ProtectedWrite(session, F3(0x16), nullptr, 0, 0);
}

// The old password takes the first entry and the new one the second; swapping them would still
// build a valid record. Either failing its length check returns 1 with nothing sent.
std::uint32_t CSCSICommander_U32::ChangeDiskPassword(std::uint8_t* session, const std::uint8_t* oldPassword,
                                                     std::uint32_t oldLength, const std::uint8_t* newPassword,
                                                     std::uint32_t newLength) const
{
    Record record;
    if (BuildPasswordPairRecord(record.data(), oldPassword, oldLength, newPassword, newLength) != 0) return 1;
    return WriteRecord(session, 0x17, record);
}

// Fills all three entries, in the order master, user disk, user personal. It bypasses WriteRecord
// because byte 3 has to carry the read-only bit.
std::uint32_t CSCSICommander_U32::CreateUser(std::uint8_t* session, const std::uint8_t* masterDisk,
                                             std::uint32_t masterLength, const std::uint8_t* userDisk,
                                             std::uint32_t userDiskLength, const std::uint8_t* userPersonal,
                                             std::uint32_t userPersonalLength, std::uint8_t readOnly) const
{
    Record record;
    if (BuildPasswordTripleRecord(record.data(), masterDisk, masterLength, userDisk, userDiskLength, userPersonal,
                                  userPersonalLength) != 0) {
        return 1;
    }
    CommandBlock cdb = F3(0x18);
    cdb[3] = readOnly & 1;
    return ProtectedWrite(session, cdb, record.data(), 0, kRecordSize);
}

// The master password comes first in the record, the user's second.
std::uint32_t CSCSICommander_U32::SetUserDiskPassword(std::uint8_t* session, const std::uint8_t* master,
                                                      std::uint32_t masterLength, const std::uint8_t* user,
                                                      std::uint32_t userLength) const
{
    Record record;
    if (BuildPasswordPairRecord(record.data(), master, masterLength, user, userLength) != 0) return 1;
    return WriteRecord(session, 0x19, record);
}

std::uint32_t CSCSICommander_U32::DeleteUser(std::uint8_t* session, const std::uint8_t* master,
                                             std::uint32_t length) const
{
    Record record;
    if (BuildPasswordRecord(record.data(), master, length) != 0) return 1;
    return WriteRecord(session, 0x1A, record);
}

std::uint32_t CSCSICommander_U32::SetMasterPersonalPassword(std::uint8_t* session, const std::uint8_t* password,
                                                            std::uint32_t length) const
{
    Record record;
    if (BuildPasswordRecord(record.data(), password, length) != 0) return 1;
    return WriteRecord(session, 0x1B, record);
}

// Only the lowest bit of value is sent, while force goes into byte 4 whole.
std::uint32_t CSCSICommander_U32::SetWriteProtect(std::uint8_t* session, std::uint8_t value,
                                                  std::uint8_t force) const
{
    CommandBlock cdb = F3(0x20);
    cdb[3] = value & 1;
    cdb[4] = force;
    return ProtectedWrite(session, cdb, nullptr, 0, 0);
}

std::uint32_t CSCSICommander_U32::SetMediumChanged(std::uint8_t* session, std::uint8_t mode) const
{
    // Modes other than 1 and 2 are refused, so the choice below needs no third case: 1 sends 0xF8
    // and 2 sends 0x50.
    if (mode != 1 && mode != 2) return 1;
    CommandBlock cdb = F3(0x21);
    cdb[3] = mode == 1 ? 0xF8 : 0x50;
    return ProtectedWrite(session, cdb, nullptr, 0, 0);
}

std::uint32_t CSCSICommander_U32::Command22(std::uint8_t* session, std::uint8_t p) const
{
    CommandBlock cdb = F3(0x22);
    cdb[3] = p;
    return ProtectedWrite(session, cdb, nullptr, 0, 0);
}

std::uint32_t CSCSICommander_U32::SetDomainFlag(std::uint8_t* session, std::uint8_t flag) const
{
    CommandBlock cdb = F3(0x23);
    cdb[3] = flag;
    return ProtectedWrite(session, cdb, nullptr, 0, 0);
}

// The second password comes first in the argument list, but the record is built with first in the
// first entry. Keep both orders in mind when changing a call.
std::uint32_t CSCSICommander_U32::SetPasswordPair32(std::uint8_t* session, const std::uint8_t* second,
                                                    std::uint32_t secondLength, const std::uint8_t* first,
                                                    std::uint32_t firstLength) const
{
    Record record;
    if (BuildPasswordPairRecord(record.data(), first, firstLength, second, secondLength) != 0) return 1;
    return WriteRecord(session, 0x32, record);
}

// The length must be exactly 256, which is also the parameter length passed on.
std::uint32_t CSCSICommander_U32::SetCDUpdateKey(std::uint8_t* session, std::uint8_t p, const std::uint8_t* data,
                                                 std::uint32_t length) const
{
    if (data == nullptr || length != 256) return 1;
    CommandBlock cdb = F3(0x40);
    cdb[3] = p;
    return ProtectedWrite(session, cdb, data, 0, 256);
}

// Counts in 512-byte pages and follows the PagedWrite rules, so the repeated count must match and
// a count of 0 sends nothing.
std::uint32_t CSCSICommander_U32::WriteBlockCD(std::uint8_t* session, std::uint32_t firstPage, std::uint32_t count,
                                               const std::uint8_t* data, std::uint32_t length,
                                               std::uint32_t countAgain) const
{
    return PagedWrite(session, 0x41, firstPage, count, data, length, countAgain);
}

// Sends a range without data; a count of 0 returns success before the session is looked at.
std::uint32_t CSCSICommander_U32::Command43(std::uint8_t* session, std::uint32_t first, std::uint32_t count) const
{
    if (count == 0) return 0;
    return ProtectedWrite(session, F3Range(0x43, first, count), nullptr, 0, 0);
}

std::uint32_t CSCSICommander_U32::StartUpdateCD(std::uint8_t* session, std::uint8_t p) const
{
    if (p > 1) return 1;
    CommandBlock cdb = F3(0x44);
    cdb[3] = p;
    return ProtectedWrite(session, cdb, nullptr, 0, 0);
}

// The signature is always read as 256 bytes and has no length argument, so the caller must provide
// that many. The total is stored high byte first in bytes 8 to 11, where F3Range puts a count.
std::uint32_t CSCSICommander_U32::VerifyEndUpdateCD(std::uint8_t* session, std::uint32_t total,
                                                    const std::uint8_t* signature, std::uint8_t p) const
{
    if (signature == nullptr) return 1;
    CommandBlock cdb = F3(0x45);
    cdb[3] = p;
    cdb.PutBE32(8, total);
    return ProtectedWrite(session, cdb, signature, 0, 256);
}

std::uint32_t CSCSICommander_U32::Command53(std::uint8_t* session, std::uint8_t p, std::uint8_t q) const
{
    CommandBlock cdb = F3(0x53);
    cdb[3] = p;
    // Only the two low bits are kept: 5 is sent as 1.
    cdb[4] = q & 3;
    return ProtectedWrite(session, cdb, nullptr, 0, 0);
}

// Returns 416 bytes, so out must have room for them. Byte 3 is fixed at 1.
std::uint32_t CSCSICommander_U32::Read54(std::uint8_t* session, std::uint8_t* out) const
{
    if (out == nullptr) return 1;
    CommandBlock cdb = F3(0x54);
    cdb[3] = 1;
    return ProtectedRead(session, cdb, out, 0, 416);
}

// Passes false for the reply argument, which ProtectedWrite hands on to SecureWrite.
// UpdateDeviceInfo does the same.
std::uint32_t CSCSICommander_U32::ResetSecureStorage(std::uint8_t* session) const
{
    return ProtectedWrite(session, F3(0x81), nullptr, 0, 0, false);
}

std::uint32_t CSCSICommander_U32::UpdateDeviceInfo(std::uint8_t* session, const std::uint8_t* data,
                                                   std::uint32_t length) const
{
    // 448 is a minimum: a longer buffer is accepted and its first 448 bytes are sent.
    if (data == nullptr || length < 448) return 1;
    return ProtectedWrite(session, F3(0x83), data, 0, 448, false);
}

// Sends a command block supplied by the caller, outside any session. The buffer and length are
// passed on unchecked, and kNoData is the highest direction accepted.
std::uint32_t CSCSICommander_U32::SendCommand(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer,
                                              std::uint32_t length, std::uint32_t timeoutSeconds) const
{
    if (cdb == nullptr || direction > kNoData) return 1;
    CDeviceIO io;
    if (BindTarget(&io, kAnyTarget) != 0) return 1;
    CommandBlock block;
    // Reads kSize bytes whatever the command's real length, so a shorter command must be padded by
    // the caller.
    block.Copy(0, cdb, CommandBlock::kSize);
    // The qualified name selects the Send of CDeviceIO_Secure even if CDeviceIO has its own, and
    // it turns off virtual dispatch for this call.
    return io.CDeviceIO_Secure::Send(block.data(), direction, buffer, length, timeoutSeconds);
}

// One password in the first entry; the other two are built as empty entries with length 0 and CRC
// 0.
std::uint32_t CSCSICommander_U32::BuildPasswordRecord(std::uint8_t* record, const std::uint8_t* password,
                                                      std::uint32_t length)
{
    return BuildPasswordTripleRecord(record, password, length, nullptr, 0, nullptr, 0);
}

std::uint32_t CSCSICommander_U32::BuildPasswordPairRecord(std::uint8_t* record, const std::uint8_t* first,
                                                          std::uint32_t firstLength, const std::uint8_t* second,
                                                          std::uint32_t secondLength)
{
    return BuildPasswordTripleRecord(record, first, firstLength, second, secondLength, nullptr, 0);
}

// Builds the whole record in place, so record must have kRecordSize bytes. Returns 0, or 1 if any
// entry has too long a password or a null one with a nonzero length.
std::uint32_t CSCSICommander_U32::BuildPasswordTripleRecord(std::uint8_t* record, const std::uint8_t* first,
                                                            std::uint32_t firstLength, const std::uint8_t* second,
                                                            std::uint32_t secondLength, const std::uint8_t* third,
                                                            std::uint32_t thirdLength)
{
    if (record == nullptr) return 1;
    // Clearing first supplies the zero bytes after each length and the padding behind short
    // passwords.
    std::memset(record, 0, kRecordSize);
    // The bitwise or calls PutEntry for all three entries even if one fails; each result is 0 or
    // 1, and so is the sum of them.
    const std::uint32_t result = PutEntry(record, first, firstLength) | PutEntry(record + kEntrySize, second, secondLength) |
                                 PutEntry(record + 2 * kEntrySize, third, thirdLength);
    // A failure in one entry can leave the others already filled with readable passwords, so the
    // whole record is wiped.
    if (result != 0) platform::SecureWipe(record, kRecordSize);
    return result;
}

void CSCSICommander_U32::PutBE16(std::uint8_t* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value);
}

void CSCSICommander_U32::PutBE32(std::uint8_t* bytes, std::uint32_t value)
{
    // The shift runs 24, 16, 8, 0, so 0x01020304 is written as 01 02 03 04.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The leading :: is required: without it the name would find this member again and the function
// would call itself forever.
std::uint32_t CSCSICommander_U32::GetBE32(const std::uint8_t* bytes) { return ::GetBE32(bytes); }
