// The device object's last level, for FF03 controllers: the key exchange and the
// procedures it protects (passwords, login, CD-ROM unlock, session blocks, the lock-state
// proof), and the readers of the controller's state.
//
// Results: 0; 1 bad argument; 2 a caller key pair that does not hold; 3 the controller
// refused a handshake step; 0x80-0x8B the exchange step that failed; 4-8 outcomes of the
// lock-state proof; 227 AES failure (230 for a two-half payload); 228 the protected
// command failed; 240 the CD-ROM unlock failed.
#pragma once

#include <cstdint>

#include "sdk/services/CUDVDevice_U32.h"
#include "sdk/services/ServiceSettings.h"

class CUDVDevice : public CUDVDevice_U32 {
public:
    static constexpr std::uint32_t kRecordLength = 192;  // n, e, d of 64 bytes each
    static constexpr int kExchangeAttempts = 3;

    using CUDVDevice_U32::CUDVDevice_U32;
    ~CUDVDevice() override = default;

    // With a record of the key-exchange table.
    std::uint32_t KeyExchange(std::uint8_t* key, std::uint32_t* keyLength, std::uint8_t mode, std::uint8_t domain);
    // With the caller's record; recordLength must be 192.
    std::uint32_t KeyExchangeWithKey(std::uint8_t* key, std::uint32_t* keyLength, std::uint8_t mode,
                                     std::uint8_t domain, const std::uint8_t* keyRecord, std::uint32_t recordLength);

    // The protected procedures: key with keyLength 16 is an exchanged key (no exchange);
    // otherwise up to three exchanges, 1000 ms apart. Each ends the exchange with FF 89
    // when its command succeeded or failed with 227 or above.
    std::uint32_t SecureSetPassword(std::uint8_t domain, const std::uint8_t* password, std::uint32_t length,
                                    std::uint32_t flag, const std::uint8_t* key, std::uint32_t keyLength,
                                    std::uint8_t setFlag, std::uint32_t form);
    std::uint32_t SecureLogin(std::uint8_t domain, const std::uint8_t* password, std::uint32_t length,
                              const std::uint8_t* key, std::uint32_t keyLength, std::uint8_t b4, std::uint8_t extended,
                              std::uint8_t altForm, std::uint8_t hasValue, std::uint8_t value, std::uint8_t highBit);
    // payload: the old and the new password block, 16 bytes each.
    std::uint32_t SecureChangePassword(std::uint8_t domain, const std::uint8_t* payload, std::uint32_t length,
                                       const std::uint8_t* key, std::uint32_t keyLength, std::uint8_t p);
    std::uint32_t SecureDisablePassword(std::uint8_t domain, const std::uint8_t* password, std::uint32_t length,
                                        const std::uint8_t* key, std::uint32_t keyLength);
    std::uint32_t SecureReassignPassword(std::uint8_t domain, const std::uint8_t* payload, std::uint32_t length,
                                         std::uint8_t p, const std::uint8_t* key, std::uint32_t keyLength);
    std::uint32_t SecureUnlockCdrom(std::uint8_t domain, const std::uint8_t* keyRecord, std::uint32_t recordLength);
    // The 128-byte session block of A and B; the command's own result.
    std::uint32_t SendEncryptedBlockPair(std::uint8_t p, const std::uint8_t* blockA, const std::uint8_t* blockB,
                                         std::uint8_t form);

    // Exchanges with the caller's pair and leaves the session open; key (16 bytes, zero
    // after a refused handshake step) and keyLength 16.
    std::uint32_t OpenLockedCdrom(std::uint8_t* key, std::uint32_t* keyLength, std::uint8_t mode, std::uint8_t domain,
                                  const std::uint8_t* n, const std::uint8_t* e, const std::uint8_t* d);
    // One 64-byte session block (FF 8F 00 02 p) under the exchanged key; keyLength must be 16.
    std::uint32_t SendEncryptedBlocks(std::uint8_t p, const std::uint8_t* data, const std::uint8_t* key,
                                      std::uint32_t keyLength, std::uint8_t form);
    // The exchange, then the session block of data (the device-authentication key).
    std::uint32_t AuthenticateLockState(std::uint8_t p, const std::uint8_t* data, std::uint8_t* key,
                                        std::uint32_t* keyLength, std::uint8_t form, std::uint8_t mode,
                                        std::uint8_t domain);
    std::uint32_t AuthenticateLockStateWithKey(std::uint8_t p, const std::uint8_t* data, std::uint8_t* key,
                                               std::uint32_t* keyLength, std::uint8_t mode, std::uint8_t domain,
                                               std::uint8_t form, const std::uint8_t* n, const std::uint8_t* e,
                                               const std::uint8_t* d);
    // FF 8A: the first answer byte.
    std::uint32_t ReadSecureResult(std::uint8_t* result);
    // FF 89 for an exchange whose key may be bound: sent again, 1000 ms apart, while the drive
    // does not answer it (a busy drive has not ended the exchange, and its binding would take
    // a bare FF 41), three sends at most.
    void EndExchange();

    // The controller's state.
    std::uint32_t GetStatusU32(std::uint32_t* value) const;
    std::uint32_t GetStatusU16(std::uint32_t* value) const;
    std::uint32_t GetStatusByte(std::uint8_t* value) const;
    std::uint32_t WaitWhileBusy(std::uint8_t* table);
    // Word 2 (logged in) of the domain's password status; false when the command fails.
    bool GetDomainStatusFlag(std::uint8_t domain) const;
    // The domain's lock state from the "RD" page; -1 when it cannot be read or the domain
    // is not 0-3 (nothing read then).
    int GetDomainLockState(std::uint8_t domain, std::uint32_t* firmwareClass) const;
    static int ParseDomainLockState(std::uint8_t domain, const std::uint8_t* rdPage, std::uint32_t* firmwareClass);
    int GetCdromLockState() const;
    // 1 when bit 0 or 1 of "IF2F" byte 129 is set; -1 when the page cannot be read.
    int GetIf2fFlag(std::uint8_t* flag) const;
    // A 512-byte block through the sector scrambler (constants from the settings; 1 when
    // they cannot be read). Reading gives 2 when the decoded block fails its check.
    std::uint32_t WriteScrambledBlock(std::uint8_t* block, std::uint32_t length) const;
    std::uint32_t ReadScrambledBlock(std::uint8_t* block) const;
    // From the last byte down: 1 where a is greater, 2 where b is; 0 equal or length 0.
    static std::uint32_t CompareLittleEndian(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t length);

protected:
    // The controller moduli the exchanges accept: [sdk] ff03_controller_keys here; a family
    // with pins of its own gives them.
    virtual services::ControllerKeyPins ExchangePins() const { return services::ControllerKeys(); }

private:
    // Up to three exchanges, 1000 ms after each failure; exchange(key) runs one.
    template <class Exchange>
    std::uint32_t ExchangeWithRetries(std::uint8_t* key, Exchange exchange);
    // The last-command status and FF 89 after a failed exchange: 3 when the controller's
    // last command was a handshake step, else the exchange's code.
    std::uint32_t EndRefusedExchange(std::uint32_t exchangeResult);
    // The procedure frame around one protected command: send(key) gives the command's
    // result, or 227/230 for a payload that could not be built.
    template <class Exchange, class Send>
    std::uint32_t Protected(const std::uint8_t* givenKey, std::uint32_t givenLength, Exchange exchange, Send send,
                            std::uint32_t failure);
};
