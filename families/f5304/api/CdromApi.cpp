// The CD-ROM area: opening a protected area with its key record, writing blocks of 2048
// bytes (AES-128 per 16-byte unit under the session key when protected), media changes.
#include <cstring>

#include "families/f5304/api/Dov5304Api.h"
#include "families/f5304/api/SdkState.h"
#include "platform/SecureBytes.h"
#include "sdk/commands/CommandBlock.h"
#include "sdk/crypto/ByteOrder.h"
#include "sdk/services/Ff03KeyExchange.h"

namespace f5304 {
namespace {

constexpr std::uint8_t kCdromType = 3;
constexpr std::uint32_t kMaxBlocks = 32;  // 64 KiB a call
constexpr std::uint32_t kBlockSize = 2048;

// lun stays -1 when the table has no CD-ROM entry, and callers test it before using the rest. size
// counts 512-byte units, four to a 2048-byte block.
struct CdEntry {
    int lun = -1;
    std::uint32_t size = 0;
    bool protectedArea = false;
};

// The first byte of the table is its entry count, capped at 8 because 65 bytes hold exactly 1 + 8
// * 8. The first CD-ROM entry wins, and its index doubles as the LUN.
CdEntry FindCd(const std::uint8_t* table)
{
    CdEntry cd;
    for (int i = 0; i < table[0] && i < 8; ++i) {
        const std::uint8_t* e = table + 1 + 8 * i;
        if (e[0] != kCdromType) continue;
        cd.lun = i;
        // Bytes 2 and 3 form a little-endian flag word whose bit 3 marks protection: 08 00 reads
        // as 8 and is protected, 00 08 reads as 2048 and is not.
        cd.protectedArea = ((e[2] | e[3] << 8) & (1 << 3)) != 0;
        cd.size = static_cast<std::uint32_t>(GetLE(e + 4, 4));
        break;
    }
    return cd;
}

// Gives the same codes for a refused answer as UnlockWithDeviceKey, so both paths of
// DOV_OpenLockedCDROM report alike.
int LastErrorOfAnswer(CUDVDevice_FPD& device)
{
    std::uint16_t code = 0, status = 0;
    if (device.ReadLastError(&code, &status) != 0) return 21;
    if (status == 143 && code == 1) return 72;
    if (status == 143 && code == 2) return 73;
    return 70;
}

}  // namespace

int DOV_OpenLockedCDROM(char letter, DWORD keyRecordSize, const BYTE* modulus, const BYTE* publicExponent,
                        const BYTE* privateExponent, BYTE* sessionKey, DWORD sessionKeyLength)
{
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    const bool withKey = keyRecordSize != 0;
    if (withKey && (keyRecordSize != 512 || sessionKeyLength != 16 || sessionKey == nullptr || modulus == nullptr ||
                    publicExponent == nullptr || privateExponent == nullptr)) {
        return 20;
    }
    // Key blocks passed with a size of 0 contradict each other and are refused, not quietly
    // treated as a request for an unprotected area.
    if (!withKey && (modulus != nullptr || publicExponent != nullptr || privateExponent != nullptr)) return 20;
    std::uint8_t table[65] = {};
    const std::uint32_t ready = device->WaitReady(table);
    if (ready == 1) return 23;
    if (ready == 2) return 50;
    const CdEntry cd = FindCd(table);
    if (cd.lun < 0) return 34;
    if (!withKey) {
        if (cd.protectedArea) return 35;
        // Without a record this is the ordinary unlock: with anyway false, only lock state 1
        // authenticates. The key and the states go to locals, so the caller's sessionKey is not
        // written.
        std::uint8_t state = 0;
        std::uint32_t cls = 0, length = 0;
        sdkcmd::WipedBlock<16> key;
        return device->UnlockWithDeviceKey(false, key.data(), &length, &state, &cls);
    }
    if (!cd.protectedArea) return 41;
    // AuthenticateCd tests the pair as well, but each of its failures comes out as 40 below.
    // Testing first gives a bad pair its own code, 37, before any exchange is sent.
    if (!services::KeyPairHolds(modulus, publicExponent, privateExponent)) return 37;
    sdkcmd::WipedBlock<16> key;
    std::uint32_t keyLength = 0;
    // The LUN serves as the purpose byte, which binds the exchange to this area.
    if (device->AuthenticateCd(key.data(), &keyLength, static_cast<std::uint8_t>(cd.lun), modulus, publicExponent,
                               privateExponent) != 0) {
        device->timer.Wait(std::chrono::milliseconds(1000));
        std::uint16_t code = 0, status = 0;
        device->ReadLastError(&code, &status);
        return 40;
    }
    std::uint32_t firmwareClass = 0;
    // The firmware class becomes the mode of the answer below: 2 sends the digest form, other
    // values the key itself.
    device->GetLockState(&firmwareClass);
    const FpdDeviceKeys keys = Sdk().Keys();
    if (keys.authKey == nullptr) return 73;
    if (device->SendAuthResponse(keys.authKey, key.data(), 16, firmwareClass) != 0) return LastErrorOfAnswer(*device);
    // Copied only once the drive has taken the answer, so a failed open leaves the caller's buffer
    // unwritten.
    std::memcpy(sessionKey, key.data(), 16);
    return 0;
}

int DOV_CloseLockedCDROM(char letter, bool relock)
{
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    // An unreadable lock state is relocked all the same (it may hide an unlocked one).
    if (relock) device->Relock();
    std::uint8_t answer[8] = {};
    if (device->HandshakeRead8A(answer, sizeof answer) != 0) {
        // Its answer lost, the read may have closed the session with the CD-ROM area's
        // exchange still bound, which would take a bare FF 41 again: ended blind.
        device->CancelAuthentication();
        return 21;
    }
    // The cancel's own result is ignored, so once the read has succeeded the close returns 0.
    if (answer[0] != 0) device->CancelAuthentication();
    return 0;
}

int DOV_WriteBlockCDROM(char letter, DWORD firstBlock, DWORD blockCount, const BYTE* data, const BYTE* sessionKey,
                        DWORD sessionKeyLength)
{
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    if (data == nullptr || (sessionKeyLength != 0 && sessionKey == nullptr)) return 20;
    // The staging buffer holds 32 blocks.
    if (blockCount > kMaxBlocks) return 20;
    std::uint8_t table[65] = {};
    if (device->ReadPartitionTable(table) != 0) return 23;
    const CdEntry cd = FindCd(table);
    if (cd.lun < 0 || cd.size == 0) return 34;
    // Computed in 64 bits so that large block numbers cannot wrap past the check. With size 400,
    // block 99 ends at 400 and passes, while block 100 ends at 404 and gives 43. Passing also
    // means that firstBlock * 4 below fits in 32 bits.
    const std::uint64_t first = std::uint64_t{firstBlock} * 4, end = (std::uint64_t{firstBlock} + blockCount) * 4;
    if (first > cd.size || end > cd.size) return 43;
    // Plain blocks go out as given; a protected area's are encrypted into the kept run.
    const std::uint8_t* staged = data;
    // The key pointer alone decides whether the blocks are encrypted.
    if (sessionKey != nullptr) {
        if (sessionKeyLength != 16) return 61;
        // The buffer belongs to the SDK state and is shared between calls, so two writes must not
        // overlap. It is sized for 32 blocks whatever blockCount is.
        platform::SecureBytes& run = Sdk().blockStaging;
        run.resize(std::size_t{kMaxBlocks} * kBlockSize);
        if (services::EncryptPiecesInto(data, run.data(), std::size_t{blockCount} * kBlockSize, sessionKey) != 0) {
            return 61;
        }
        staged = run.data();
    }
    const auto lun = static_cast<std::uint8_t>(cd.lun);
    std::uint32_t result = 0;
    // Over HID, positions and counts go out in 512-byte units, otherwise in 2048-byte blocks:
    // block 5, count 2 becomes 20 and 8 here. A step of 0 or 255 selects the plain write.
    if (Sdk().hidMode) {
        std::uint8_t rd[CUDVDevice_Base::kPageSize] = {};
        if (device->ReadInfoPage("RD", rd) != 0) return 21;
        const std::uint8_t step = rd[75];
        result = step != 0 && step != 255
                     ? device->WriteBlocksAligned(lun, firstBlock * 4, blockCount * 4, staged, step)
                     : device->WriteCDROMImageBlocks(lun, firstBlock * 4, blockCount * 4, staged);
    } else {
        result = device->WriteCDROMImageBlocks(lun, firstBlock, blockCount, staged);
    }
    if (result == 0) return 0;
    // Only status 0x42 refines the failure by its code; another status, or an unreadable last
    // error, gives the general 44.
    std::uint16_t code = 0, status = 0;
    if (device->ReadLastError(&code, &status) != 0 || status != 0x42) return 44;
    return code == 1 ? 38 : code == 2 ? 34 : code == 4 ? 43 : 44;
}

int DOV_SetDevice_MediaChanged(char letter)
{
    ApiDevice device;
    if (const int opened = device.Open(letter); opened != 0) return opened;
    std::uint8_t table[65] = {};
    if (device->ReadPartitionTable(table) != 0) return 23;
    bool any = false;
    for (int i = 0; i < table[0] && i < 8; ++i) {
        if (table[1 + 8 * i] != kCdromType) continue;
        any = true;
        const sdkcmd::CommandBlock cdb{0xFF, 0x00, 0x01, static_cast<std::uint8_t>(i), 0x50};
        // The send result is ignored, here and in the fallback below, so 0 does not prove that the
        // drive accepted the command.
        device->Send(cdb.data(), kNoData, nullptr, 0, 10);
    }
    if (any) return 0;
    // With no CD-ROM entry, one command without the 0x50 byte goes to a single LUN, taken from
    // byte 385 of the untagged page or, over HID, from the token's index.
    std::uint8_t lun = 0;
    if (!Sdk().hidMode) {
        std::uint8_t page[CUDVDevice_Base::kPageSize] = {};
        if (device->ReadInfoPage(nullptr, page) != 0) return 21;
        lun = page[385];
    } else {
        int index = 0;
        if (FindToken(letter, &index) == nullptr) return 34;
        lun = static_cast<std::uint8_t>(index);
    }
    const sdkcmd::CommandBlock cdb{0xFF, 0x00, 0x01, lun};
    device->Send(cdb.data(), kNoData, nullptr, 0, 10);
    return 0;
}

}  // namespace f5304
