/*
 * Moves protected 512-byte units for a session whose keys, slot and chaining value lie in a record
 * the caller owns. Writing takes the MAC over the plain data, then encrypts data and MAC as one
 * CBC run; reading decrypts first and hands data out only once the MAC matches. SecureWrite works
 * on a copy of the record and stores the new chaining value after a successful send. Writes chain
 * from that value, while reads and replies start from a zero IV. Each write depends on the one
 * before, so writes on one record must run one at a time and in order.
 */
#include "sdk/commands/CDeviceIO_Secure.h"

#include <algorithm>
#include <cstring>

#include "platform/SecureBytes.h"
#include "sdk/crypto/CAES.h"
#include "sdk/crypto/CSHA2.h"
#include "sdk/crypto/CbcEncryptAndHmac.h"

namespace {

constexpr std::uint32_t kSlotAt = 29, kUserAt = 30, kDomainAt = 31, kChainAt = 32, kAesKeyAt = 64, kMacKeyAt = 96;
constexpr std::uint32_t kSlots = 4;
constexpr std::uint32_t kPayloadSize = 480;  // a unit's bytes before its MAC
constexpr std::uint32_t kMacSize = 32;
// The status word fills bytes 478-479, right before the MAC at 480-511, so a read payload has to
// end at 478.
constexpr std::uint32_t kStatusAt = 478;
constexpr std::uint32_t kReplyPayloadAt = 32;  // of a reply without pages
constexpr std::uint32_t kTimeoutSeconds = 10;
constexpr int kMaxTries = 3;
constexpr std::uint8_t kOpSessionStatus = 0x80;
constexpr std::uint8_t kOpReply = 0x07;
constexpr std::uint8_t kReasonDamaged = 2;

using Cdb = std::array<std::uint8_t, kCdbLength>;

// A command block of the session: F3, the slot, the operation.
Cdb SessionCdb(std::uint8_t slot, std::uint8_t op)
{
    Cdb cdb{};
    cdb[0] = 0xF3;
    cdb[1] = slot;
    cdb[2] = op;
    return cdb;
}

// The MAC's last part after the pages: bytes 0-479 of the unit, the CDB with byte 1 AND
// 0x1F, user, domain, 18 zeros. The context is wiped.
void FinishMac(CSHA2::Context& context, const std::uint8_t* unit, const std::uint8_t* cdb, std::uint8_t user,
               std::uint8_t domain, std::uint8_t* mac)
{
    const CSHA2 sha;
    sha.HmacUpdate(context, unit, kPayloadSize);
    // 12 CDB bytes, user, domain and 18 zeros make 32 bytes; the initialiser supplies the zeros.
    std::uint8_t tail[kCdbLength + 2 + 18] = {};
    std::memcpy(tail, cdb, kCdbLength);
    // Slots 0-3 pass this mask unchanged; the top three bits of byte 1 stay outside the MAC.
    tail[1] &= 0x1F;
    tail[kCdbLength] = user;
    tail[kCdbLength + 1] = domain;
    sha.HmacUpdate(context, tail, sizeof tail);
    sha.HmacFinish(context, mac);
    platform::SecureWipe(&context, sizeof context);
}

// Low byte first: 34 12 gives 0x1234. The value is at most 0xFFFF, so it cannot be confused with
// kDeviceFailed.
std::uint32_t StatusWord(const std::uint8_t* unit)
{
    return static_cast<std::uint32_t>(unit[kStatusAt]) | static_cast<std::uint32_t>(unit[kStatusAt + 1]) << 8;
}

// CBC over length bytes with the session's AES key; iv ends as the last cipher block.
void Cbc(int mode, const platform::SecureBytes& session, std::uint8_t* iv, const std::uint8_t* in, std::uint8_t* out,
         std::uint32_t length)
{
    CAES aes;
    aes.SetKey(&session[kAesKeyAt], 32);
    aes.CryptCbc(mode, static_cast<int>(length), iv, in, out);
}

// Recomputes the MAC over decrypted bytes and compares it with the one stored at byte 480 of the
// unit. cdb must be the block that was sent, slot included, because the MAC covers it.
bool MacMatches(const platform::SecureBytes& session, const std::uint8_t* pages, std::uint32_t pageCount,
                const std::uint8_t* unit, const Cdb& cdb, const std::uint8_t* leading)
{
    std::uint8_t mac[kMacSize];
    CDeviceIO_Secure::ComputeMac(mac, &session[kMacKeyAt], pages, pageCount, unit, cdb.data(), session[kUserAt],
                                 session[kDomainAt], leading);
    const bool equal = std::memcmp(mac, unit + kPayloadSize, kMacSize) == 0;
    platform::SecureWipe(mac, sizeof mac);
    return equal;
}

}  // namespace

std::uint32_t CDeviceIO_Secure::Send(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer,
                                     std::uint32_t length, std::uint32_t timeoutSeconds)
{
    if (cdb == nullptr || direction > kNoData || GetKind() < kTargetLetter || GetKind() > kTargetIndex) return 1;
    // Exactly 512 bytes still go as an ordinary exchange, 1,024 as a stream. The stream calls take
    // no timeout, so timeoutSeconds has no effect on them.
    if (GetKind() == kTargetHidPath && length > kUnitSize) {
        if (direction == kDataIn) return ReadStream(cdb, buffer, length);
        if (direction == kDataOut) return WriteStream(cdb, buffer, length);
    }
    return CDeviceIO_HID::Send(cdb, direction, buffer, length, timeoutSeconds);
}

void CDeviceIO_Secure::ComputeMac(std::uint8_t* mac, const std::uint8_t* key, const std::uint8_t* pages,
                                  std::uint32_t pageCount, const std::uint8_t* unit, const std::uint8_t* cdb,
                                  std::uint8_t user, std::uint8_t domain, const std::uint8_t* leadingUnit)
{
    const CSHA2 sha;
    CSHA2::Context context;
    sha.HmacStarts(context, key, kMacSize, 0);
    if (leadingUnit != nullptr) sha.HmacUpdate(context, leadingUnit, kUnitSize);
    if (pageCount != 0) sha.HmacUpdate(context, pages, static_cast<int>(pageCount * kUnitSize));
    FinishMac(context, unit, cdb, user, domain, mac);
}

std::uint32_t CDeviceIO_Secure::SecureWrite(std::uint8_t* session, const std::uint8_t* cdb, const std::uint8_t* data,
                                            std::uint32_t pages, std::uint32_t parameterLength, bool readReply)
{
    // The page limit also bounds the sizes below: 64 pages give (64 + 1) × 512 = 33,280 bytes.
    if (session == nullptr || cdb == nullptr || session[kSlotAt] >= kSlots || pages > kMaxPages ||
        parameterLength > kMaxParameterLength || (data == nullptr && (pages != 0 || parameterLength != 0))) {
        return 1;
    }
    platform::SecureBytes s(session, session + kSessionSize);
    Cdb command;
    std::memcpy(command.data(), cdb, kCdbLength);
    // The slot must be in place before the MAC is taken, since the MAC covers byte 1.
    command[1] = s[kSlotAt];
    const std::uint32_t total = (pages + 1) * kUnitSize;
    platform::SecureBytes send(total, 0);
    std::uint8_t* unit = send.data() + pages * kUnitSize;
    // With 2 pages the parameters are read from offset 1,024 of data and open the third unit; the
    // rest of that unit stays zero.
    if (parameterLength != 0) std::memcpy(unit, data + pages * kUnitSize, parameterLength);
    std::uint8_t iv[16];
    // The record keeps the last cipher block in its sent order, and only its use as an IV reverses
    // it: a block 00 01 ... 0F becomes 0F ... 01 00.
    std::reverse_copy(&s[kChainAt], &s[kChainAt] + 16, iv);
    // The pages go from the caller's buffer into the MAC and, encrypted, straight into the
    // send buffer in one pass; the unit, its MAC in place, continues the chain.
    const CSHA2 sha;
    CSHA2::Context mac;
    sha.HmacStarts(mac, &s[kMacKeyAt], kMacSize, 0);
    if (pages != 0) CbcEncryptAndHmac(&s[kAesKeyAt], 32, iv, data, send.data(), pages * kUnitSize, mac);
    // The MAC goes into bytes 480-511 before the unit is encrypted, so it travels as cipher text.
    FinishMac(mac, unit, command.data(), s[kUserAt], s[kDomainAt], unit + kPayloadSize);
    Cbc(CAES::kEncrypt, s, iv, unit, unit, kUnitSize);
    // This changes only the copy. If the send fails for good, the caller's record keeps its old
    // chaining value.
    std::memcpy(&s[kChainAt], send.data() + total - 16, 16);
    platform::SecureWipe(iv, sizeof iv);

    // At most three sends of the same cipher text, with a status query after the first and the
    // second failure. A resend needs status byte 1 to be 0, or to name this operation with
    // kReasonDamaged in byte 0; any other answer ends the write.
    for (int sends = 1;; ++sends) {
        if (Send(command.data(), kDataOut, send.data(), total, kTimeoutSeconds) == 0) break;
        if (sends == kMaxTries) return kDeviceFailed;
        Cdb statusCdb = SessionCdb(s[kSlotAt], kOpSessionStatus);
        std::uint8_t status[kUnitSize] = {};
        if (CDeviceIO_HID::Send(statusCdb.data(), kDataIn, status, kUnitSize, kTimeoutSeconds) != 0) return kDeviceFailed;
        const bool resend = status[1] == 0 || (status[1] == command[2] && status[0] == kReasonDamaged);
        if (!resend) return kDeviceFailed;
    }
    // Stored before the reply is read, so the chaining value has moved on even when the reply then
    // fails.
    std::memcpy(session, s.data(), kSessionSize);
    if (!readReply) return 0;

    const Cdb replyCdb = SessionCdb(s[kSlotAt], kOpReply);
    platform::SecureBytes reply(kUnitSize, 0);
    for (int reads = 0; reads < kMaxTries; ++reads) {
        if (CDeviceIO_HID::Send(replyCdb.data(), kDataIn, reply.data(), kUnitSize, kTimeoutSeconds) != 0) {
            return kDeviceFailed;
        }
        // Cbc leaves the last cipher block in the IV, so every attempt needs a new zero one.
        std::uint8_t zero[16] = {};
        Cbc(CAES::kDecrypt, s, zero, reply.data(), reply.data(), kUnitSize);
        if (MacMatches(s, nullptr, 0, reply.data(), replyCdb, nullptr)) return StatusWord(reply.data());
    }
    return kDeviceFailed;
}

std::uint32_t CDeviceIO_Secure::SecureRead(std::uint8_t* session, const std::uint8_t* cdb, std::uint8_t* data,
                                           std::uint32_t pages, std::uint32_t payloadLength)
{
    if (session == nullptr || cdb == nullptr || session[kSlotAt] >= kSlots || pages > kMaxPages ||
        (pages != 0 && payloadLength > kMaxReadWithPages) || (data == nullptr && (pages != 0 || payloadLength != 0))) {
        return 1;
    }
    // Without pages the payload starts at byte 32, and 32 + 446 = 478 is where the status word
    // begins.
    if (pages == 0 && payloadLength > kMaxReadWithoutPages) return kDeviceFailed;
    platform::SecureBytes s(session, session + kSessionSize);
    Cdb command;
    std::memcpy(command.data(), cdb, kCdbLength);
    command[1] = s[kSlotAt];
    // With 2 pages the transfer is 2,048 bytes: leading unit at 0, pages at 512-1,535, closing
    // unit at 1,536. Without pages it is the closing unit alone.
    const std::uint32_t total = pages == 0 ? kUnitSize : (pages + 2) * kUnitSize;
    platform::SecureBytes receive(total, 0);
    const std::uint8_t* leading = pages == 0 ? nullptr : receive.data();
    const std::uint8_t* pageData = receive.data() + (pages == 0 ? 0 : kUnitSize);
    const std::uint8_t* unit = receive.data() + total - kUnitSize;

    // This value stands when all three MACs fail; a failed transfer ends the loop at once instead.
    std::uint32_t result = 1;
    for (int tries = 0; tries < kMaxTries; ++tries) {
        if (Send(command.data(), kDataIn, receive.data(), total, kTimeoutSeconds) != 0) {
            result = kDeviceFailed;
            break;
        }
        std::uint8_t zero[16] = {};
        Cbc(CAES::kDecrypt, s, zero, receive.data(), receive.data(), total);
        if (MacMatches(s, pageData, pages, unit, command, leading)) {
            std::memcpy(session, s.data(), kSessionSize);
            if (pages != 0) std::memcpy(data, pageData, pages * kUnitSize);
            if (payloadLength != 0) {
                std::memcpy(data + pages * kUnitSize, unit + (pages == 0 ? kReplyPayloadAt : 0), payloadLength);
            }
            result = StatusWord(unit);
            break;
        }
    }
    // A matching MAC with a non-zero status word has already filled data, so it is cleared here
    // too.
    if (result != 0 && data != nullptr) platform::SecureWipe(data, pages * kUnitSize + payloadLength);
    return result;
}
