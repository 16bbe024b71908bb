/*
 * Carries a secure session from the handshake through each later call that uses it.
 * HandshakeSession obtains a 128-byte session block from the drive, and HandOverSession encrypts
 * it into the caller's handle. A later call runs Check, then Prepare, then Run, which decrypts the
 * handle into block_, lets the steps work with it and encrypts it again. Key and block live in the
 * SessionCall object between those stages and are wiped with it.
 */
#include "families/f3111/api/SessionCall.h"

#include <cstring>

#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/SdkState.h"
#include "platform/SecureBytes.h"
#include "sdk/crypto/CSHA2.h"
#include "sdk/services/DeviceAuthKey.h"

namespace f3111 {

bool GetDeviceAuthKey(std::uint8_t* key)
{
    return AssembleDeviceAuthKey(key);
}

namespace {

// Narrows the drive's handshake answers to the API's codes. Answer 19 becomes kDovNoFreeSlot, for
// example, while 20 has no case of its own and becomes kDovSessionFailed.
std::uint32_t HandshakeResult(std::uint32_t result)
{
    switch (result) {
    case 0: return kDovOk;
    case 17: case 18: return kDovPageUnreadable;
    case 19: return kDovNoFreeSlot;
    case 21: return kDovSlotRefused;
    case 22: return kDovSlotTaken;
    default: return kDovSessionFailed;
    }
}

}  // namespace

std::uint32_t HandshakeSession(CUDVDevice& device, const std::uint8_t* key, const platform::SecureBytes& personal,
                               std::uint8_t user, std::uint8_t domain, std::uint8_t slot, std::uint8_t releasable,
                               std::uint8_t* block)
{
    std::uint8_t keyDigest[32], personalDigest[32];
    CSHA2().Hash(key, SessionCall::kKeySize, keyDigest, 0);
    CSHA2().Hash(personal.data(), static_cast<int>(personal.size()), personalDigest, 0);
    // The drive call gets the two SHA-256 digests rather than the key and the password; the
    // digests are wiped as soon as it has returned.
    const std::uint32_t result = HandshakeResult(
        device.EstablishSecureSession(block, keyDigest, personalDigest, user, domain, slot, 0, releasable));
    platform::SecureWipe(keyDigest, sizeof keyDigest);
    platform::SecureWipe(personalDigest, sizeof personalDigest);
    return result;
}

std::uint32_t HandOverSession(CUDVDevice& device, const std::uint8_t* key, std::uint8_t* block,
                              _TUDV32SSHandleInfo* handle)
{
    // Clears the field first, so no earlier cipher text remains in the handle if the encryption
    // fails.
    std::memset(handle->a_byHandleCipherText, 0, sizeof handle->a_byHandleCipherText);
    if (CUDVDevice_U32::EncryptSessionHandle(handle->a_byHandleCipherText, block, key, SessionCall::kKeySize)) {
        handle->iIsNeedRelease = 0;
        return kDovOk;
    }
    // No handle could be made: the slot is closed again rather than left open on the drive.
    if (device.SendSessionBlock(block[29], block[30], block[31], block + 64, block + 96) == 0) {
        return kDovSessionFailed;
    }
    // Nobody holds the session that stays: nothing may stay logged in through it.
    device.Logout(block);
    // The result of the logout does not change the answer: the session is still open, and that is
    // what this code reports.
    return kDovReleaseFailed;
}

SessionCall::~SessionCall()
{
    // The key stays in the object after decryption because WriteBack needs it again, so the end of
    // the object is the earliest common point to wipe it.
    platform::SecureWipe(key_, sizeof key_);
    platform::SecureWipe(block_, sizeof block_);
}

std::uint32_t SessionCall::Check(char token, const _TUDV32SSHandleInfo* handle, std::uint32_t nullHandle)
{
    if (!Sdk().initialised) return kDovNotStarted;
    if (!IsLetterToken(token)) return kDovBadArgument;
    // This test must come before the index check, which reads through the handle.
    if (handle == nullptr) return nullHandle;
    if (CUDVDevice_U32::CheckSessionIndexes(handle->byUserIndex, handle->byDomainIndex) != 0) {
        return kDovBadSessionIndex;
    }
    return kDovOk;
}

std::uint32_t SessionCall::Prepare(char token, Profile profile, std::uint8_t* infoPage)
{
    // Opens the device without touching the key or the handle, so a failure here leaves the
    // session material undecrypted. It has to come before Run, whose steps talk to device_.
    return OpenTokenDevice(token, device_, profile, infoPage);
}

std::uint32_t SessionCall::Decrypt()
{
    if (!GetDeviceAuthKey(key_)) return kDovPageUnreadable;
    CUDVDevice_U32::DecryptSessionHandle(block_, handle_->a_byHandleCipherText, key_, kKeySize);
    return kDovOk;
}

bool SessionCall::WriteBack()
{
    // Encrypts block_ as the steps left it, so a change they made, such as the wipe after a
    // release, ends up in the handle.
    return CUDVDevice_U32::EncryptSessionHandle(handle_->a_byHandleCipherText, block_, key_, kKeySize);
}

std::uint32_t SessionCall::ReadTable(DomainTable* table)
{
    // Uses the decrypted block, so it belongs inside the steps given to Run, after Decrypt has
    // filled block_.
    return device_.ReadDomainTable(block_, table->raw.bytes) == 0 ? kDovOk : kDovPageUnreadable;
}

std::uint32_t SessionCall::ReadAlignedUnit(DomainTable* table, std::uint64_t first, std::uint64_t count,
                                           std::uint32_t* unit)
{
    if (ReadTable(table) != kDovOk) return kDovPageUnreadable;
    *unit = table->AccessUnit();
    // A zero unit must be refused before the two remainders below, which would divide by it.
    if (*unit == 0) return kDovPageUnreadable;
    if (first % *unit != 0) return kDovUnalignedIndex;
    // With a unit of 8, first 16 passes and a count of 12 fails here, since 12 % 8 is 4. A count
    // of 0 passes.
    if (count % *unit != 0) return kDovUnalignedCount;
    return kDovOk;
}

}  // namespace f3111
