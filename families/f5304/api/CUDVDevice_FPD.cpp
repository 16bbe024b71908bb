/*
 * Unlocks a device by key exchange and authentication, and locks it again. UnlockWithDeviceKey
 * reads the lock state, then has Authenticate agree on a session key through KeyExchange and send
 * the answer made with the authentication key. If that fails, the last error is read, the device
 * is relocked and the error becomes an SDK result. The authentication key and the optional
 * controller key pins both come from keys_. The CD calls go straight to inherited functions with
 * fixed arguments.
 */
#include "families/f5304/api/CUDVDevice_FPD.h"

#include <chrono>
#include <cstring>

#include "families/f5304/api/FpdKeyPair.h"
#include "families/f5304/api/VendorCommandAccess.h"
#include "sdk/commands/CommandBlock.h"
#include "sdk/services/Ff03KeyExchange.h"

namespace f5304 {
namespace {

constexpr std::uint32_t kTimeoutSeconds = 10;
constexpr std::chrono::milliseconds kRetryPause{1000};
constexpr int kExchangeTries = 3;

}  // namespace

CUDVDevice_FPD::CUDVDevice_FPD(const FpdDeviceKeys& keys) : keys_(keys) { SetNamedMutex(false); }

std::uint32_t CUDVDevice_FPD::Send(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer,
                                   std::uint32_t length, std::uint32_t timeoutSeconds)
{
    return SendRawCdb(cdb, direction, buffer, length, timeoutSeconds);
}

// The answer is left in passThroughAllowed and, if given, in *allowed; the return value is 0
// either way. When vendor commands may not be sent, the target is switched to the HID path.
std::uint32_t CUDVDevice_FPD::CheckAccessRights(std::uint8_t* allowed)
{
    // With forceHid set, the access test is not run at all.
    const std::uint8_t mayPassThrough = forceHid == 0 && MaySendVendorCommands() ? 1 : 0;
    passThroughAllowed = mayPassThrough;
    if (mayPassThrough == 0) SetTargetKind(kTargetHidPath);
    if (allowed != nullptr) *allowed = mayPassThrough;
    return 0;
}

// Without configured pins the exchange gets a default-constructed set.
services::ControllerKeyPins CUDVDevice_FPD::ExchangePins() const
{
    return keys_.pins != nullptr ? *keys_.pins : services::ControllerKeyPins{};
}

int CUDVDevice_FPD::GetLockState(std::uint32_t* firmwareClass) const { return GetDomainLockState(0, firmwareClass); }

// The key buffer must hold kFf03KeySize bytes and is zeroed first, so a failure to make the host
// key pair leaves no old key in it. Each call makes a new pair. Returns 1 for a null argument and
// 0x80 if no pair could be made.
std::uint32_t CUDVDevice_FPD::KeyExchange(std::uint8_t* key, std::uint32_t* keyLength)
{
    if (key == nullptr || keyLength == nullptr) return 1;
    std::memset(key, 0, services::kFf03KeySize);
    services::Ff03HostKey host;
    if (!GenerateFpdKeyPair(host)) return 0x80;
    const std::uint32_t result =
        services::RunKeyExchange(*this, host, services::BindingForMode(4, 0x8F), ExchangePins(), key);
    *keyLength = result == 0 ? services::kFf03KeySize : 0;
    return result;
}

std::uint32_t CUDVDevice_FPD::KeyExchangeCd(std::uint8_t* key, std::uint32_t* keyLength, std::uint8_t purpose,
                                            const std::uint8_t* record)
{
    return KeyExchangeWithKey(key, keyLength, 2, purpose, record, kRecordLength);
}

std::uint32_t CUDVDevice_FPD::CancelAuthentication() const { return HandshakeEnd(); }

int CUDVDevice_FPD::SendAuthResponse(const std::uint8_t* authKey, const std::uint8_t* sessionKey,
                                     std::uint32_t keyLength, std::uint32_t mode)
{
    if (authKey == nullptr || sessionKey == nullptr) return 1;
    return static_cast<int>(SendEncryptedBlocks(0, authKey, sessionKey, keyLength, static_cast<std::uint8_t>(mode)));
}

// Runs the exchange up to three times and returns the last result. It waits after every failed
// try, the last included, so three failures add three seconds.
template <class Exchange>
std::uint32_t CUDVDevice_FPD::Retried(Exchange exchange)
{
    std::uint32_t result = 0;
    for (int attempt = 0; attempt < kExchangeTries; ++attempt) {
        result = exchange();
        if (result == 0) return 0;
        timer.Wait(kRetryPause);
    }
    return result;
}

// Only the key exchange is repeated; the authentication answer is sent once. Either failure
// cancels the authentication before returning.
int CUDVDevice_FPD::Authenticate(const std::uint8_t* authKey, std::uint8_t* sessionKey, std::uint32_t* keyLength,
                                 std::uint32_t mode)
{
    if (authKey == nullptr) return 1;
    sdkcmd::WipedBlock<16> key;
    std::uint32_t length = 0;
    if (Retried([&] { return KeyExchange(key.data(), &length); }) != 0) {
        CancelAuthentication();
        return 1;
    }
    // Copied before the answer is sent, so the caller's buffer holds the session key even if the
    // device then refuses. It needs room for 16 bytes.
    if (sessionKey != nullptr) std::memcpy(sessionKey, key.data(), 16);
    if (keyLength != nullptr) *keyLength = sessionKey != nullptr ? 16 : 0;
    const int answered = SendAuthResponse(authKey, key.data(), length, mode);
    if (answered != 0) CancelAuthentication();
    return answered;
}

std::uint32_t CUDVDevice_FPD::ReadLastError(std::uint16_t* code, std::uint16_t* status) const
{
    return GetLastCommandStatus(code, status);
}

// Returns 0 when unlocked or when there was nothing to do, and 21 when the state cannot be read.
// The output pointers may be null.
int CUDVDevice_FPD::UnlockWithDeviceKey(bool anyway, std::uint8_t* key, std::uint32_t* keyLength,
                                        std::uint8_t* lockState, std::uint32_t* firmwareClass)
{
    std::uint32_t cls = 0;
    const int state = GetLockState(&cls);
    if (firmwareClass != nullptr) *firmwareClass = cls;
    if (keyLength != nullptr) *keyLength = 0;
    if (state < 0) return 21;
    if (lockState != nullptr) *lockState = static_cast<std::uint8_t>(state);
    // State 0 needs no unlock, and states other than 1 are unlocked only if anyway is set. State 2
    // without it returns 0 with no authentication, so a caller who cares must look at *lockState.
    if (state == 0 || (state != 1 && !anyway)) return 0;
    if (keys_.authKey == nullptr) return 73;
    if (Authenticate(keys_.authKey, key, keyLength, cls) == 0) return 0;
    std::uint16_t code = 0, status = 0;
    // Read before Relock, so that the codes below are not taken from the relock's own command.
    const std::uint32_t unread = ReadLastError(&code, &status);
    // The answer to the unlock may have been lost with the device unlocked: relocked before
    // the failure is reported.
    Relock();
    if (unread != 0) return 21;
    // Status 143 splits by code: 1 gives 72 and 2 gives 73, the same result as having no key at
    // all. Everything else is 70.
    if (status == 143 && code == 1) return 72;
    if (status == 143 && code == 2) return 73;
    return 70;
}

// States 0 and 1 send nothing and return 0. States 2 and 3 send the command and return 0 whatever
// its outcome, and a negative state sends it and returns 21.
int CUDVDevice_FPD::RelockFrom(int state)
{
    // An unreadable state may be an open one whose answer was lost: relocked all the same.
    if (state < 0 || state == 2 || state == 3) {
        const sdkcmd::CommandBlock cdb{0xFF, 0x8F, 0x00, 0x03, 0x00};
        SendRawCdb(cdb.data(), kNoData, nullptr, 0, kTimeoutSeconds);
    }
    return state < 0 ? 21 : 0;
}

int CUDVDevice_FPD::AuthenticateCd(std::uint8_t* sessionKey, std::uint32_t* keyLength, std::uint8_t purpose,
                                   const std::uint8_t* modulus, const std::uint8_t* publicExponent,
                                   const std::uint8_t* privateExponent)
{
    // Passes the same fixed 2 as KeyExchangeCd. There is no retry here, unlike in Authenticate.
    return static_cast<int>(OpenLockedCdrom(sessionKey, keyLength, 2, purpose, modulus, publicExponent, privateExponent));
}

}  // namespace f5304
