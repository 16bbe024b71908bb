// The FF03 key exchange as the device object runs it, and the procedures it protects.
#include "sdk/services/CUDVDevice.h"

#include <chrono>
#include <cstring>

#include "platform/SecureRandom.h"
#include "sdk/commands/CommandBlock.h"
#include "sdk/crypto/CSHA2.h"
#include "sdk/services/Ff03KeyExchange.h"

namespace {

using Key = sdkcmd::WipedBlock<16>;
using KeyRecord = sdkcmd::WipedBlock<CUDVDevice::kRecordLength>;

constexpr std::chrono::milliseconds kRetryPause{1000};
// The exchange's result when its FF 80 failed: the controller began no exchange of this attempt.
constexpr std::uint32_t kBeginFailed = 0x80;
// Passed as the exchange's domain by SendEncryptedBlockPair, whose callers give none.
constexpr std::uint8_t kSessionDomain = 0xF8;

// The password's first 16 bytes (zero-padded) as one AES-128 block under the key.
std::uint32_t SealPassword(const std::uint8_t* key, const std::uint8_t* password, std::uint32_t length,
                           std::uint8_t* out)
{
    // Zeroing first supplies the padding: a 6-byte password leaves ten zero bytes behind it, and
    // of a 20-byte one the last four are ignored. The block is then encrypted in place.
    std::memset(out, 0, 16);
    std::memcpy(out, password, length < 16 ? length : 16);
    return services::EncryptPieces(out, 16, key, 1);
}

// Lays a key pair out as KeyExchangeWithKey takes it: 64 + 64 + 64 = 192 bytes, which is
// kRecordLength. Each pointer must have 64 readable bytes.
KeyRecord RecordOf(const std::uint8_t* n, const std::uint8_t* e, const std::uint8_t* d)
{
    KeyRecord record;
    record.Copy(0, n, 64);
    record.Copy(64, e, 64);
    record.Copy(128, d, 64);
    return record;
}

}  // namespace

// Returns at the first success, otherwise the code of the last attempt. The pause also follows the
// last failure, so three failures cost three seconds. The length an attempt reports stays local;
// callers set their own key length.
template <class Exchange>
std::uint32_t CUDVDevice::ExchangeWithRetries(std::uint8_t* key, Exchange exchange)
{
    std::uint32_t result = 0;
    for (int attempt = 0; attempt < kExchangeAttempts; ++attempt) {
        std::uint32_t length = 0;
        result = exchange(key, &length);
        if (result == 0) return 0;
        timer.Wait(kRetryPause);
    }
    return result;
}

void CUDVDevice::EndExchange()
{
    // The first send is already counted, so a drive that keeps failing gets three sends with two
    // pauses between them. The outcome is not reported to the caller.
    for (int sent = 1; HandshakeEnd() != 0 && sent < kExchangeAttempts; ++sent) timer.Wait(kRetryPause);
}

std::uint32_t CUDVDevice::EndRefusedExchange(std::uint32_t exchangeResult)
{
    std::uint16_t status = 0, subCommand = 0;
    // Must come before EndExchange: FF 89 would become the last command, and its own code lies
    // within 0x80 to 0x8F, so the test below would take it for a refused handshake step.
    const std::uint32_t read = GetLastCommandStatus(&status, &subCommand);
    EndExchange();
    return read == 0 && subCommand >= 0x80 && subCommand <= 0x8F ? 3 : exchangeResult;
}

// Gets a key, lets send build and issue the command, then settles the result and the end of the
// session. send clears built when its payload could not be made, which keeps that code apart from
// a failure of the command.
template <class Exchange, class Send>
std::uint32_t CUDVDevice::Protected(const std::uint8_t* givenKey, std::uint32_t givenLength, Exchange exchange,
                                    Send send, std::uint32_t failure)
{
    Key key;
    // A key of any other length is not an error here: it is ignored and an exchange is run.
    if (givenKey != nullptr && givenLength == 16) {
        key.Copy(0, givenKey, 16);
    } else {
        // Every failed attempt that got past FF 80 is ended blind: its binding may hold on a
        // drive that carries out what it is sent (an FF 8B or FF 8A answer lost), where it
        // would take another program's bare command, and a later attempt refused at FF 80 does
        // not replace it. Ending one that bound nothing is harmless.
        const auto ended = [&](std::uint8_t* k, std::uint32_t* length) {
            const std::uint32_t result = exchange(k, length);
            // KeyExchange and KeyExchangeWithKey return 1 from their own checks, before
            // RunKeyExchange is called, and kBeginFailed means FF 80 itself failed. Neither case
            // leaves a binding to end.
            if (result != 0 && result != 1 && result != kBeginFailed) EndExchange();
            return result;
        };
        // An exchange failure goes back with its own code, not with failure, and send is not run.
        if (const std::uint32_t exchanged = ExchangeWithRetries(key.data(), ended); exchanged != 0) return exchanged;
    }
    bool built = true;
    std::uint32_t result = send(key.data(), built);
    // With failure 228, a command result of 5 becomes 228, while 227 or 230 from an unbuilt
    // payload is kept. A failure of 0 keeps the command's own result.
    if (built && result != 0 && failure != 0) result = failure;
    // Tests the result after the mapping above, so a command failure turned into 228 or 240 also
    // ends the session. This applies to a key given by the caller as well. Where failure is 0, a
    // command result from 1 to 226 returns without FF 89.
    if (result == 0 || result >= 227) EndExchange();
    return result;
}

// The key is zeroed before anything can fail past the argument checks, and keyLength is written
// only on success. The result 1 covers both a null argument and a host key that could not be
// loaded.
std::uint32_t CUDVDevice::KeyExchange(std::uint8_t* key, std::uint32_t* keyLength, std::uint8_t mode,
                                      std::uint8_t domain)
{
    if (key == nullptr || keyLength == nullptr) return 1;
    std::memset(key, 0, services::kFf03KeySize);
    services::Ff03HostKey host;
    if (!services::LoadTableHostKey(host)) return 1;
    const std::uint32_t result =
        services::RunKeyExchange(*this, host, services::BindingForMode(mode, domain), ExchangePins(), key);
    if (result == 0) *keyLength = services::kFf03KeySize;
    return result;
}

// Differs from KeyExchange only in where the host key comes from: the caller's record instead of
// the table. Both take the accepted controller keys from ExchangePins, so a derived class changes
// both by overriding it.
std::uint32_t CUDVDevice::KeyExchangeWithKey(std::uint8_t* key, std::uint32_t* keyLength, std::uint8_t mode,
                                             std::uint8_t domain, const std::uint8_t* keyRecord,
                                             std::uint32_t recordLength)
{
    if (key == nullptr || keyLength == nullptr || keyRecord == nullptr || recordLength != kRecordLength) return 1;
    std::memset(key, 0, services::kFf03KeySize);
    services::Ff03HostKey host;
    services::HostKeyFromRecord(keyRecord, host);
    const std::uint32_t result =
        services::RunKeyExchange(*this, host, services::BindingForMode(mode, domain), ExchangePins(), key);
    if (result == 0) *keyLength = services::kFf03KeySize;
    return result;
}

namespace {

// The exchange of the password procedures: a table record, mode 3, the domain.
auto PasswordExchange(CUDVDevice& device, std::uint8_t domain)
{
    // The device is captured by reference, so the returned callable must not outlive it. The
    // callers pass it straight to Protected, which runs it before returning.
    return [&device, domain](std::uint8_t* key, std::uint32_t* length) { return device.KeyExchange(key, length, 3, domain); };
}

}  // namespace

std::uint32_t CUDVDevice::SecureSetPassword(std::uint8_t domain, const std::uint8_t* password, std::uint32_t length,
                                            std::uint32_t flag, const std::uint8_t* key, std::uint32_t keyLength,
                                            std::uint8_t setFlag, std::uint32_t form)
{
    // A null key with length 0 asks for an exchange; a null key with any other length is refused
    // before anything is sent.
    if (password == nullptr || (key == nullptr && keyLength != 0)) return 1;
    return Protected(
        key, keyLength, PasswordExchange(*this, domain),
        [&](const std::uint8_t* k, bool& built) -> std::uint32_t {
            sdkcmd::WipedBlock<20> payload;
            // Bytes 0 to 3 carry the flag unencrypted and bytes 4 to 19 the sealed password, which
            // makes the 20 bytes sent.
            payload.PutLE32(0, flag);
            if (SealPassword(k, password, length, payload.data() + 4) != 0) {
                built = false;
                return 227;
            }
            return SetPassword(domain, payload.data(), 20, setFlag, form);
        },
        228);
}

std::uint32_t CUDVDevice::SecureLogin(std::uint8_t domain, const std::uint8_t* password, std::uint32_t length,
                                      const std::uint8_t* key, std::uint32_t keyLength, std::uint8_t b4,
                                      std::uint8_t extended, std::uint8_t altForm, std::uint8_t hasValue,
                                      std::uint8_t value, std::uint8_t highBit)
{
    if (password == nullptr || (key == nullptr && keyLength != 0)) return 1;
    return Protected(
        key, keyLength, PasswordExchange(*this, domain),
        [&](const std::uint8_t* k, bool& built) -> std::uint32_t {
            // Only the sealed 16-byte block goes to Login, whatever the password's length, so the
            // length sent is fixed.
            Key payload;
            if (SealPassword(k, password, length, payload.data()) != 0) {
                built = false;
                return 227;
            }
            return Login(domain, payload.data(), 16, b4, extended, altForm, hasValue, value, highBit);
        },
        228);
}

namespace {

// Both 16-byte halves of a two-password payload, each one AES block, handed to send with
// the length to send (at most 32); 230 (and built false) when they cannot be sealed.
template <class Send>
std::uint32_t SendSealedHalves(const std::uint8_t* key, const std::uint8_t* payload, std::uint32_t length, bool& built,
                               Send send)
{
    sdkcmd::WipedBlock<32> sealed;
    // Reads 32 bytes whatever length says, so payload must hold both blocks in full. length limits
    // only what is sent: 40 sends 32 bytes, and 20 sends the first 20 bytes of the sealed pair.
    sealed.Copy(0, payload, 32);
    if (services::EncryptPieces(sealed.data(), 32, key, 1) != 0) {
        built = false;
        return 230;
    }
    return send(sealed.data(), static_cast<std::uint16_t>(length < 32 ? length : 32));
}

}  // namespace

// The lambda given to SendSealedHalves adds the domain and p, which the helper does not know. A
// sealing failure returns 230 and a refused command 228, so a caller can tell them apart.
std::uint32_t CUDVDevice::SecureChangePassword(std::uint8_t domain, const std::uint8_t* payload, std::uint32_t length,
                                               const std::uint8_t* key, std::uint32_t keyLength, std::uint8_t p)
{
    if (payload == nullptr || (key == nullptr && keyLength != 0)) return 1;
    return Protected(
        key, keyLength, PasswordExchange(*this, domain),
        [&](const std::uint8_t* k, bool& built) {
            return SendSealedHalves(k, payload, length, built, [&](const std::uint8_t* sealed, std::uint16_t n) {
                return ChangePassword(domain, sealed, n, p);
            });
        },
        228);
}

std::uint32_t CUDVDevice::SecureDisablePassword(std::uint8_t domain, const std::uint8_t* password,
                                                std::uint32_t length, const std::uint8_t* key, std::uint32_t keyLength)
{
    if (password == nullptr || (key == nullptr && keyLength != 0)) return 1;
    return Protected(
        key, keyLength, PasswordExchange(*this, domain),
        [&](const std::uint8_t* k, bool& built) -> std::uint32_t {
            Key payload;
            if (SealPassword(k, password, length, payload.data()) != 0) {
                built = false;
                return 227;
            }
            return DisablePassword(domain, payload.data(), 16);
        },
        228);
}

// Takes the same path as SecureChangePassword and has the same need for 32 readable payload bytes;
// only the final command differs.
std::uint32_t CUDVDevice::SecureReassignPassword(std::uint8_t domain, const std::uint8_t* payload, std::uint32_t length,
                                                 std::uint8_t p, const std::uint8_t* key, std::uint32_t keyLength)
{
    if (payload == nullptr || (key == nullptr && keyLength != 0)) return 1;
    return Protected(
        key, keyLength, PasswordExchange(*this, domain),
        [&](const std::uint8_t* k, bool& built) {
            return SendSealedHalves(k, payload, length, built, [&](const std::uint8_t* sealed, std::uint16_t n) {
                return ReassignPassword(domain, sealed, n, p);
            });
        },
        228);
}

std::uint32_t CUDVDevice::SecureUnlockCdrom(std::uint8_t domain, const std::uint8_t* keyRecord,
                                            std::uint32_t recordLength)
{
    if (keyRecord == nullptr || recordLength != kRecordLength) return 1;
    // The null key makes Protected run an exchange each time, in mode 2 with the caller's record.
    // The unlock command takes only the domain and makes no use of the key, so the exchange serves
    // to open the session it runs in.
    return Protected(
        nullptr, 0,
        [&](std::uint8_t* key, std::uint32_t* length) {
            return KeyExchangeWithKey(key, length, 2, domain, keyRecord, recordLength);
        },
        [&](const std::uint8_t*, bool&) { return UnlockCDROM(domain); }, 240);
}

// Both blocks must have 64 readable bytes. Form 2 sends digests of A and B with random bytes
// between them; any other form sends A and B themselves, encrypted with a passes value of 256
// instead of 1.
std::uint32_t CUDVDevice::SendEncryptedBlockPair(std::uint8_t p, const std::uint8_t* blockA,
                                                 const std::uint8_t* blockB, std::uint8_t form)
{
    if (blockA == nullptr || blockB == nullptr) return 1;
    return Protected(
        nullptr, 0,
        [&](std::uint8_t* key, std::uint32_t* length) { return KeyExchange(key, length, 4, kSessionDomain); },
        [&](const std::uint8_t* k, bool& built) -> std::uint32_t {
            sdkcmd::WipedBlock<128> block;
            int passes = 256;
            if (form == 2) {
                const CSHA2 sha{};
                // Hashing the session key in with A's digest makes the first 32 bytes depend on
                // this exchange, so the same A gives another value under another key.
                sdkcmd::WipedBlock<48> inner;  // H1 of A, then the key
                sha.Hash(blockA, 64, inner.data(), 0);
                inner.Copy(32, k, 16);
                sha.Hash(inner.data(), 48, block.data(), 0);
                if (!platform::SecureRandom(block.data() + 32, 32)) {
                    built = false;
                    return 227;
                }
                sha.Hash(blockB, 64, block.data() + 64, 0);
                // Must come last: it hashes bytes 0 to 95, which are the keyed digest of A, the
                // random bytes and the digest of B, and puts the result at 96 to 127.
                sha.Hash(block.data(), 96, block.data() + 96, 0);
                passes = 1;
            } else {
                block.Copy(0, blockA, 64);
                block.Copy(64, blockB, 64);
            }
            if (services::EncryptPieces(block.data(), 128, k, passes) != 0) {
                built = false;
                return 227;
            }
            return SessionWrite8F128(p, block.data(), 128);
        },
        0);
}

// The pair is checked before any exchange, so a result of 2 means the drive was not contacted. On
// success no FF 89 is sent, and the caller has to end the session later.
std::uint32_t CUDVDevice::OpenLockedCdrom(std::uint8_t* key, std::uint32_t* keyLength, std::uint8_t mode,
                                          std::uint8_t domain, const std::uint8_t* n, const std::uint8_t* e,
                                          const std::uint8_t* d)
{
    if (key == nullptr || keyLength == nullptr || n == nullptr || e == nullptr || d == nullptr) return 1;
    if (!services::KeyPairHolds(n, e, d)) return 2;
    const KeyRecord record = RecordOf(n, e, d);
    std::uint32_t result = ExchangeWithRetries(key, [&](std::uint8_t* k, std::uint32_t* length) {
        return KeyExchangeWithKey(k, length, mode, domain, record.data(), kRecordLength);
    });
    if (result != 0) {
        result = EndRefusedExchange(result);
        // Only a refused handshake step goes on to report a zero key with length 16 beside the
        // result 3. For other failures keyLength is left as the caller had it.
        if (result != 3) return result;
        std::memset(key, 0, 16);
    }
    *keyLength = 16;
    return result;
}

std::uint32_t CUDVDevice::SendEncryptedBlocks(std::uint8_t p, const std::uint8_t* data, const std::uint8_t* key,
                                              std::uint32_t keyLength, std::uint8_t form)
{
    // The length check also catches a failed exchange: AuthenticateLockState and its WithKey form
    // pass length 0 then, and get 1 back with nothing sent.
    if (data == nullptr || key == nullptr || keyLength != 16) return 1;
    sdkcmd::WipedBlock<64> block;
    if (services::SealSessionBlock(block.data(), data, key, form) != 0) return 227;
    // Any failure of the command becomes 228. The session is left open either way, so ending it is
    // up to the caller.
    return SessionWrite8F64(p, block.data(), 64) == 0 ? 0 : 228;
}

std::uint32_t CUDVDevice::AuthenticateLockState(std::uint8_t p, const std::uint8_t* data, std::uint8_t* key,
                                                std::uint32_t* keyLength, std::uint8_t form, std::uint8_t mode,
                                                std::uint8_t domain)
{
    if (data == nullptr) return 1;
    Key exchanged;
    std::uint32_t exchangedLength = 0;
    // The exchange's own code is dropped. After a failure the length stays 0, the send below
    // returns 1, and that is what the caller sees.
    if (ExchangeWithRetries(exchanged.data(), [&](std::uint8_t* k, std::uint32_t* length) {
            return KeyExchange(k, length, mode, domain);
        }) == 0) {
        exchangedLength = 16;
        // The key is handed out before the proof is sent, so the caller may hold it even when the
        // result is not 0.
        if (key != nullptr) std::memcpy(key, exchanged.data(), 16);
        if (keyLength != nullptr) *keyLength = key != nullptr ? 16 : 0;
    }
    sdkcmd::WipedBlock<64> copy;
    copy.Copy(0, data, 64);
    const std::uint32_t sent = SendEncryptedBlocks(p, copy.data(), exchanged.data(), exchangedLength, form);
    // Only a failure ends the exchange; after success the session stays open for the caller.
    if (sent != 0) EndExchange();
    return sent;
}

std::uint32_t CUDVDevice::AuthenticateLockStateWithKey(std::uint8_t p, const std::uint8_t* data, std::uint8_t* key,
                                                       std::uint32_t* keyLength, std::uint8_t mode,
                                                       std::uint8_t domain, std::uint8_t form, const std::uint8_t* n,
                                                       const std::uint8_t* e, const std::uint8_t* d)
{
    if (data == nullptr || n == nullptr || e == nullptr || d == nullptr) return 1;
    if (!services::KeyPairHolds(n, e, d)) return 2;
    const KeyRecord record = RecordOf(n, e, d);
    Key exchanged;
    std::uint32_t exchangedLength = 0;
    const std::uint32_t result = ExchangeWithRetries(exchanged.data(), [&](std::uint8_t* k, std::uint32_t* length) {
        return KeyExchangeWithKey(k, length, mode, domain, record.data(), kRecordLength);
    });
    if (result == 0) {
        // The length stays 0 after a failure that was no refused step. The send below then fails
        // without a command, and the result is one of 4 to 8.
        exchangedLength = 16;
    } else if (EndRefusedExchange(result) == 3) {
        return 3;
    }
    sdkcmd::WipedBlock<64> copy;
    copy.Copy(0, data, 64);
    if (SendEncryptedBlocks(p, copy.data(), exchanged.data(), exchangedLength, form) != 0) {
        std::uint16_t status = 0, subCommand = 0;
        // Read before EndExchange, whose FF 89 would replace the status of the session block.
        const std::uint32_t read = GetLastCommandStatus(&status, &subCommand);
        EndExchange();
        if (read != 0) return 4;
        // The status word counts only if the last command was the session block, FF 8F. Then
        // status 1 gives 5, status 2 gives 6 and any other value 7.
        if (subCommand != 0x8F) return 8;
        return status == 1 ? 5 : status == 2 ? 6 : 7;
    }
    // Unlike AuthenticateLockState, this hands the key out only once the proof has succeeded.
    if (key != nullptr) std::memcpy(key, exchanged.data(), 16);
    if (keyLength != nullptr) *keyLength = key != nullptr ? 16 : 0;
    return 0;
}

std::uint32_t CUDVDevice::ReadSecureResult(std::uint8_t* result)
{
    if (result == nullptr) return 1;
    std::uint8_t answer[8] = {};
    const std::uint32_t read = HandshakeRead8A(answer, sizeof answer);
    // On a failed read the caller's byte keeps its old value.
    if (read == 0) *result = answer[0];
    return read;
}
