// The protected exchanges of a secure session: data encrypted with AES-256-CBC under the
// session's cipher key and authenticated with HMAC-SHA-256 under its MAC key, in 512-byte
// units, answered by a protected reply whose status word is the command's result.
#pragma once

#include "sdk/commands/CDeviceIO_HID.h"

class CDeviceIO_Secure : public CDeviceIO_HID {
public:
    using CDeviceIO_HID::CDeviceIO_HID;

    static constexpr std::uint32_t kSessionSize = 128;
    static constexpr std::uint32_t kUnitSize = 512;
    static constexpr std::uint32_t kMaxPages = 64;
    static constexpr std::uint32_t kMaxParameterLength = 480;
    static constexpr std::uint32_t kMaxReadWithPages = 478;
    static constexpr std::uint32_t kMaxReadWithoutPages = 446;

    // The transfer of a protected exchange: 1 for no CDB, a direction other than 0-2 or a
    // kind other than 1-4; a HID target with over 512 bytes as a sector stream; else CDeviceIO_HID::Send.
    std::uint32_t Send(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer, std::uint32_t length,
                       std::uint32_t timeoutSeconds);

    // session: the 128-byte session record (slot at 29, user 30, domain 31, chaining value
    // 32-47, AES key 64-95, MAC key 96-127). data: P pages of 512 bytes, then the L
    // parameter bytes. Advances the chaining value when the send succeeds. 0 (or, with a
    // reply, its status word); 1 bad arguments; 0xFFFFFFFF when the send, the reply read or
    // three reply MACs failed.
    std::uint32_t SecureWrite(std::uint8_t* session, const std::uint8_t* cdb, const std::uint8_t* data,
                              std::uint32_t pages, std::uint32_t parameterLength, bool readReply);
    // data receives P pages, then L payload bytes. The status word; 1 bad arguments or three
    // failed MACs; 0xFFFFFFFF a failed transfer or L over 446 without pages. On any result
    // but 0 the P × 512 + L bytes of data are zeroed.
    std::uint32_t SecureRead(std::uint8_t* session, const std::uint8_t* cdb, std::uint8_t* data, std::uint32_t pages,
                             std::uint32_t payloadLength);

    // HMAC-SHA-256 under key (32 bytes) over: the leading unit (when given), the P plain
    // pages, bytes 0-479 of the unit, the CDB with byte 1 AND 0x1F, user, domain, 18 zeros.
    static void ComputeMac(std::uint8_t* mac, const std::uint8_t* key, const std::uint8_t* pages, std::uint32_t pageCount,
                           const std::uint8_t* unit, const std::uint8_t* cdb, std::uint8_t user, std::uint8_t domain,
                           const std::uint8_t* leadingUnit);
};
