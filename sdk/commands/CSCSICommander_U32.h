// The command group whose blocks begin with 0xF3, of controllers of the U32 kind: plain
// commands (secure status, session opening and release, CD-ROM blocks) and the protected
// ones that travel through a secure session's exchange (domains, users, passwords, the
// hidden area, the CD-ROM image, write protection). Byte 1 of a session command is the
// session slot; the secure exchange writes it into protected commands itself.
//
// Results: 0; the device's status word (protected commands); the transport's result
// (plain ones); 1 for no target or a refused argument, where a row says so 2, 3 or 16.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/commands/CSCSICommander_FF03.h"

class CSCSICommander_U32 : public CSCSICommander_FF03 {
public:
    using CSCSICommander_FF03::CSCSICommander_FF03;
    // The FF-group members of the same names stay callable next to the F3 ones.
    using CSCSICommander_FF03::Login;
    using CSCSICommander_FF03::Logout;
    using CSCSICommander_FF03::WriteCDROMBlocks;

    static constexpr std::size_t kSessionSize = 128;
    static constexpr std::size_t kUnitSize = 512;
    // Password record: up to three entries {length, 0 0 0, CRC-32 LE, 136 password bytes}.
    static constexpr std::size_t kRecordSize = 432;
    static constexpr std::size_t kEntrySize = 144;
    static constexpr std::size_t kMaxPasswordLength = 136;

    // Plain commands (10 s; 512-byte buffers unless noted).
    std::uint32_t ReadSecureStatus(std::uint8_t* buffer, std::uint32_t length) const;
    std::uint32_t ReadSessionStatus(std::uint8_t slot, std::uint8_t* buffer, std::uint32_t length) const;
    std::uint32_t SessionStep1(std::uint8_t slot, std::uint8_t a, std::uint8_t b, std::uint8_t* buffer,
                               std::uint32_t length, std::uint8_t c) const;
    // Steps 2-5 carry the CRC-32 of block bytes 0-7 (from `initial`) LE in bytes 8-11.
    std::uint32_t SessionStep2(std::uint32_t initial, std::uint8_t slot, const std::uint8_t* buffer,
                               std::uint32_t length) const;
    std::uint32_t SessionStep3(std::uint32_t initial, std::uint8_t slot, std::uint8_t* buffer,
                               std::uint32_t length) const;
    std::uint32_t SessionStep4(std::uint32_t initial, std::uint8_t slot, const std::uint8_t* buffer,
                               std::uint32_t length) const;
    std::uint32_t SessionStep5(std::uint32_t initial, std::uint8_t slot, std::uint8_t* buffer,
                               std::uint32_t length) const;
    std::uint32_t ReleaseSession(std::uint8_t slot, const std::uint8_t* buffer, std::uint32_t length) const;
    std::uint32_t ReadReply(std::uint8_t slot, std::uint8_t* buffer, std::uint32_t length) const;
    // count blocks of 2048 bytes.
    std::uint32_t WriteCDROMBlocks(std::uint8_t area, std::uint32_t first, std::uint32_t count,
                                   const std::uint8_t* buffer) const;
    std::uint32_t ReadBlock34(std::uint8_t* buffer) const;  // BE32 at 0 and 8 come back in host order
    std::uint32_t WriteBlock35(std::uint8_t p, const std::uint8_t* buffer) const;
    std::uint32_t ReadBlock36(std::uint8_t p, std::uint8_t* buffer) const;
    std::uint32_t IndicatorCommand0D(std::uint8_t p, std::uint8_t q) const;

    // Protected commands; session: the 128-byte session record of the caller.
    std::uint32_t GetDomainInfo(std::uint8_t* session, std::uint8_t* out) const;  // 446 bytes
    std::uint32_t WriteHiddenArea(std::uint8_t* session, std::uint32_t firstPage, std::uint32_t count,
                                  const std::uint8_t* data, std::uint32_t length, std::uint32_t countAgain) const;
    std::uint32_t ReadHiddenArea(std::uint8_t* session, std::uint32_t firstPage, std::uint32_t count,
                                 std::uint8_t* data, std::uint32_t length, std::uint32_t countAgain) const;
    std::uint32_t ClearHiddenArea(std::uint8_t* session, std::uint32_t firstPage, std::uint32_t count,
                                  std::uint32_t unit) const;
    std::uint32_t Login(std::uint8_t* session, const std::uint8_t* password, std::uint32_t length, std::uint8_t x4,
                        std::uint8_t x3, std::uint8_t x5, std::uint8_t d, std::uint8_t e) const;
    std::uint32_t Logout(std::uint8_t* session) const;
    std::uint32_t ChangeDiskPassword(std::uint8_t* session, const std::uint8_t* oldPassword, std::uint32_t oldLength,
                                     const std::uint8_t* newPassword, std::uint32_t newLength) const;
    std::uint32_t CreateUser(std::uint8_t* session, const std::uint8_t* masterDisk, std::uint32_t masterLength,
                             const std::uint8_t* userDisk, std::uint32_t userDiskLength,
                             const std::uint8_t* userPersonal, std::uint32_t userPersonalLength,
                             std::uint8_t readOnly) const;
    std::uint32_t SetUserDiskPassword(std::uint8_t* session, const std::uint8_t* master, std::uint32_t masterLength,
                                      const std::uint8_t* user, std::uint32_t userLength) const;
    std::uint32_t DeleteUser(std::uint8_t* session, const std::uint8_t* master, std::uint32_t length) const;
    std::uint32_t SetMasterPersonalPassword(std::uint8_t* session, const std::uint8_t* password,
                                            std::uint32_t length) const;
    std::uint32_t SetWriteProtect(std::uint8_t* session, std::uint8_t value, std::uint8_t force) const;
    std::uint32_t SetMediumChanged(std::uint8_t* session, std::uint8_t mode) const;
    std::uint32_t Command22(std::uint8_t* session, std::uint8_t p) const;
    std::uint32_t SetDomainFlag(std::uint8_t* session, std::uint8_t flag) const;
    // The record holds first in entry 0 and second in entry 1.
    std::uint32_t SetPasswordPair32(std::uint8_t* session, const std::uint8_t* second, std::uint32_t secondLength,
                                    const std::uint8_t* first, std::uint32_t firstLength) const;
    std::uint32_t SetCDUpdateKey(std::uint8_t* session, std::uint8_t p, const std::uint8_t* data,
                                 std::uint32_t length) const;
    std::uint32_t WriteBlockCD(std::uint8_t* session, std::uint32_t firstPage, std::uint32_t count,
                               const std::uint8_t* data, std::uint32_t length, std::uint32_t countAgain) const;
    std::uint32_t Command43(std::uint8_t* session, std::uint32_t first, std::uint32_t count) const;
    std::uint32_t StartUpdateCD(std::uint8_t* session, std::uint8_t p) const;
    std::uint32_t VerifyEndUpdateCD(std::uint8_t* session, std::uint32_t total, const std::uint8_t* signature,
                                    std::uint8_t p) const;
    std::uint32_t Command53(std::uint8_t* session, std::uint8_t p, std::uint8_t q) const;
    std::uint32_t Read54(std::uint8_t* session, std::uint8_t* out) const;  // 416 bytes
    std::uint32_t ResetSecureStorage(std::uint8_t* session) const;
    std::uint32_t UpdateDeviceInfo(std::uint8_t* session, const std::uint8_t* data, std::uint32_t length) const;

    // A caller-built block: over HID, more than 512 bytes travel as a sector stream.
    std::uint32_t SendCommand(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer, std::uint32_t length,
                              std::uint32_t timeoutSeconds) const;

    // Password records into a zeroed 432-byte record: 0, or 1 for a password longer
    // than kMaxPasswordLength or a missing one.
    static std::uint32_t BuildPasswordRecord(std::uint8_t* record, const std::uint8_t* password,
                                             std::uint32_t length);
    static std::uint32_t BuildPasswordPairRecord(std::uint8_t* record, const std::uint8_t* first,
                                                 std::uint32_t firstLength, const std::uint8_t* second,
                                                 std::uint32_t secondLength);
    static std::uint32_t BuildPasswordTripleRecord(std::uint8_t* record, const std::uint8_t* first,
                                                   std::uint32_t firstLength, const std::uint8_t* second,
                                                   std::uint32_t secondLength, const std::uint8_t* third,
                                                   std::uint32_t thirdLength);

    // Byte order of the device services and the handshake.
    static void PutBE16(std::uint8_t* bytes, std::uint16_t value);
    static void PutBE32(std::uint8_t* bytes, std::uint32_t value);
    static std::uint32_t GetBE32(const std::uint8_t* bytes);

private:
    using Record = sdkcmd::WipedBlock<kRecordSize>;

    std::uint32_t PlainIn(const sdkcmd::CommandBlock& cdb, std::uint8_t* buffer) const;
    std::uint32_t Plain(const sdkcmd::CommandBlock& cdb, std::uint8_t direction, std::uint8_t* buffer,
                        std::uint32_t length) const;
    std::uint32_t SessionStep(std::uint8_t op, std::uint32_t initial, std::uint8_t slot, std::uint8_t direction,
                              std::uint8_t* buffer, std::uint32_t length) const;
    std::uint32_t ProtectedWrite(std::uint8_t* session, const sdkcmd::CommandBlock& cdb, const std::uint8_t* data,
                                 std::uint32_t pages, std::uint32_t parameterLength, bool reply = true) const;
    std::uint32_t ProtectedRead(std::uint8_t* session, const sdkcmd::CommandBlock& cdb, std::uint8_t* data,
                                std::uint32_t pages, std::uint32_t payloadLength) const;
    std::uint32_t WriteRecord(std::uint8_t* session, std::uint8_t op, const Record& record) const;
    std::uint32_t PagedWrite(std::uint8_t* session, std::uint8_t op, std::uint32_t firstPage, std::uint32_t count,
                             const std::uint8_t* data, std::uint32_t length, std::uint32_t countAgain) const;
};
