// The controlled update of the drive's CD-ROM partition: started in a session, written in
// access units, ended by the image's signatures; and the update key's replacement.
#include <cstdint>
#include <cstring>

#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/SdkState.h"
#include "families/f3111/api/SessionCall.h"
#include "families/f3111/api/SignatureFile.h"
#include "platform/SecureBytes.h"

namespace f3111 {
namespace {

// Three sizes are in play: the API counts CD blocks of 2048 bytes, the drive's table counts
// sectors of 512, and 4 sectors make one block. The session write converts to sectors, while the
// write without a session passes blocks on unchanged.
constexpr std::uint64_t kBlock = 2048;
constexpr std::uint32_t kSectorsPerBlock = 4;
constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kPlainChunkBlocks = 32;
constexpr std::uint32_t kSignature = 256;
constexpr std::uint32_t kKeyBits = 2048;
constexpr std::uint32_t kKeyRefused = 0x4004;
constexpr std::uint32_t kKeySignatureRefused = 0x4006;
constexpr std::uint8_t kFirstChunk = 1;
constexpr std::uint8_t kLastChunk = 2;

// The product is taken in 64 bits because a 32-bit one can wrap: 0x200000 blocks of 2048 bytes are
// exactly 2^32, which would become 0 and pass for any length. A count of 0 is refused, and a
// buffer longer than the blocks need is accepted.
bool BlocksFit(std::uint32_t count, std::uint32_t length)
{
    return count != 0 && std::uint64_t{count} * kBlock <= length;
}

// After each refused command the drive's error word of the slot is read; its value is
// not used.
void ReadErrorWord(CUDVDevice& device, std::uint8_t slot)
{
    std::uint32_t word = 0;
    device.U32SS__GetPublicU32ErrorCode(slot, &word);
}

}  // namespace

// Success needs three things in order: the table allows an update, the drive accepts the start
// command, and a second read of the table shows the update running. The mode argument may be 0 or
// 1 and goes to the drive as it is.
unsigned int DOV_DD_StartUpdateCD(char tokenDriveIdentifier, Handle* handle,
                                  unsigned char bySessionRequestDuringCdUpdate)
{
    const std::uint32_t checked = SessionCall::Check(tokenDriveIdentifier, handle);
    if (checked != kDovOk) return checked;
    if (bySessionRequestDuringCdUpdate > 1) return kDovBadArgument;
    SessionCall call(handle);
    const std::uint32_t prepared = call.Prepare(tokenDriveIdentifier, Profile::kFull);
    if (prepared != kDovOk) return prepared;
    return call.Run(Refresh::kAlways, [&]() -> std::uint32_t {
        DomainTable table;
        if (call.ReadTable(&table) != kDovOk) return kDovPageUnreadable;
        if (!table.CdUpdateAllowed()) return kDovCdUpdateNotAllowed;
        if (call.Device().StartUpdateCD(call.Block(), bySessionRequestDuringCdUpdate) != 0) return kDovCdVerifyFailed;
        // An accepted command is not taken as proof. The table is read again into the same object,
        // and a clear running bit gives the same code as a refused start.
        if (call.ReadTable(&table) != kDovOk) return kDovPageUnreadable;
        return table.CdUpdateRunning() ? kDovOk : kDovCdVerifyFailed;
    });
}

// The blocks go to the drive in pieces of one access unit, whose size comes from the session's
// table. A failure part way returns at once, and the pieces already written stay written.
unsigned int DOV_SS_WriteBlockCD(char tokenDriveIdentifier, Handle* handle, unsigned int dwBlockIndex,
                                 unsigned int dwBlockCount, const unsigned char* p_byBlockData,
                                 unsigned int dwLengthBlockData)
{
    const std::uint32_t checked = SessionCall::Check(tokenDriveIdentifier, handle);
    if (checked != kDovOk) return checked;
    if (p_byBlockData == nullptr || !BlocksFit(dwBlockCount, dwLengthBlockData)) return kDovBadArgument;
    SessionCall call(handle);
    const std::uint32_t prepared = call.Prepare(tokenDriveIdentifier, Profile::kPlain);
    if (prepared != kDovOk) return prepared;
    return call.Run(Refresh::kAlways, [&]() -> std::uint32_t {
        // Block numbers become sector numbers in 64 bits, since a 32-bit index times 4 may not fit
        // in 32. Block 10 with a count of 4 gives first = 40 and sectors = 16.
        const std::uint64_t first = std::uint64_t{dwBlockIndex} * kSectorsPerBlock;
        const std::uint64_t sectors = std::uint64_t{dwBlockCount} * kSectorsPerBlock;
        DomainTable table;
        std::uint32_t unit = 0;
        const std::uint32_t aligned = call.ReadAlignedUnit(&table, first, sectors, &unit);
        if (aligned != kDovOk) return aligned;
        // The end is compared before anything is written. As the area's size is a 32-bit number,
        // passing this check also means that the casts to 32 bits in the loop lose nothing.
        if (first + sectors > table.CdAreaSectors()) return kDovBeyondCdArea;
        // The division drops a remainder and needs a unit other than 0, so the loop depends on
        // ReadAlignedUnit having succeeded. With first = 40, sectors = 16 and a unit of 8, it
        // writes sectors 40 and 48 from buffer offsets 0 and 4096.
        for (std::uint64_t i = 0; i < sectors / unit; ++i) {
            const std::uint8_t* piece = p_byBlockData + i * unit * kSector;
            if (call.Device().WriteBlockCD(call.Block(), static_cast<std::uint32_t>(first + i * unit), unit, piece,
                                           unit * kSector, unit) != 0) {
                return kDovCdWriteFailed;
            }
        }
        return kDovOk;
    });
}

unsigned int DOV_SS_VerifyEndUpdateCD(char tokenDriveIdentifier, Handle* handle, unsigned int dwImageTotalBlockCount,
                                      const unsigned char* p_byCDImageSignature,
                                      unsigned int dwLengthCDImageSignature)
{
    // The call's own checks come before the session's.
    if (dwImageTotalBlockCount == 0 || p_byCDImageSignature == nullptr) return kDovBadArgument;
    // The signature file is checked against the number of chunks worked out from the block count,
    // so the loop below can index one signature per chunk without a bounds check of its own.
    const std::uint32_t chunks = SignatureChunks(dwImageTotalBlockCount);
    const std::uint32_t file = CheckSignatureFile(p_byCDImageSignature, dwLengthCDImageSignature, chunks);
    if (file != kDovOk) return file;
    const std::uint32_t checked = SessionCall::Check(tokenDriveIdentifier, handle);
    if (checked != kDovOk) return checked;
    SessionCall call(handle);
    const std::uint32_t prepared = call.Prepare(tokenDriveIdentifier, Profile::kPlain);
    if (prepared != kDovOk) return prepared;
    return call.Run(Refresh::kAlways, [&]() -> std::uint32_t {
        CUDVDevice& device = call.Device();
        // The flags mark a chunk's place in the sequence: three chunks are sent with 1, 0 and 2,
        // and a single chunk with both bits, 3.
        std::uint8_t flags = kFirstChunk;
        for (std::uint32_t i = 0; i < chunks; ++i) {
            const bool last = i + 1 == chunks;
            if (last) flags |= kLastChunk;
            // The last chunk takes what the full ones leave: a total of two full chunks and 5
            // blocks sends 5 at i = 2.
            const std::uint32_t blocks = last ? dwImageTotalBlockCount - i * kChunkBlocks : kChunkBlocks;
            const std::uint8_t* signature = p_byCDImageSignature + kSignatureFileHeader + std::size_t{kChunkSignature} * i;
            if (device.VerifyEndUpdateCD(call.Block(), blocks, signature, flags) != 0) {
                ReadErrorWord(device, call.Slot());
                // After a refused chunk the sequence is ended by a command with 0 blocks and both
                // flags set. The call fails either way; this second answer only decides whether
                // the caller gets the close code or the verify code.
                if (device.VerifyEndUpdateCD(call.Block(), 0, signature, kFirstChunk | kLastChunk) != 0) {
                    ReadErrorWord(device, call.Slot());
                    return kDovCdCloseFailed;
                }
                return kDovCdVerifyFailed;
            }
            flags &= static_cast<std::uint8_t>(~kFirstChunk);
        }
        return kDovOk;
    });
}

unsigned int DOV_SS_SetCDUpdateKey(char tokenDriveIdentifier, Handle* handle, unsigned int dwLengthRSAKeyBit,
                                   const unsigned char* p_byNewRSA_Modulus, const unsigned char* p_byNewRSA_PublicKey,
                                   const unsigned char* p_byInput_Signature_for_NewRSA_Modulus_PublicKey)
{
    const std::uint32_t checked = SessionCall::Check(tokenDriveIdentifier, handle);
    if (checked != kDovOk) return checked;
    const unsigned char* parts[] = {p_byNewRSA_Modulus, p_byNewRSA_PublicKey,
                                    p_byInput_Signature_for_NewRSA_Modulus_PublicKey};
    // Only 2048-bit keys are taken, which is why one length of 256 bytes serves the modulus, the
    // public key and the signature. No byte lengths are passed in, so each pointer must have 256
    // readable bytes behind it.
    if (dwLengthRSAKeyBit != kKeyBits) return kDovBadArgument;
    for (const unsigned char* part : parts) {
        if (part == nullptr) return kDovBadArgument;
    }
    SessionCall call(handle);
    const std::uint32_t prepared = call.Prepare(tokenDriveIdentifier, Profile::kFull);
    if (prepared != kDovOk) return prepared;
    return call.Run(Refresh::kAlways, [&]() -> std::uint32_t {
        // The part number tells the drive what it receives: 0 the modulus, 1 the public key, 2 the
        // signature over both. The order of the array must therefore stay as it is. The first
        // refused part ends the call, and later parts are not sent.
        for (std::uint8_t p = 0; p < 3; ++p) {
            const platform::SecureBytes copy(parts[p], parts[p] + kSignature);
            const std::uint32_t sent = call.Device().SetCDUpdateKey(call.Block(), p, copy.data(), kSignature);
            // The whole answer is compared, not just its low byte. The two known refusals get
            // their own codes, and any other non-zero answer counts as a failed write.
            if (sent == kKeyRefused) return kDovCdKeyRefused;
            if (sent == kKeySignatureRefused) return kDovCdKeySignatureRefused;
            if (sent != 0) return kDovCdWriteFailed;
        }
        return kDovOk;
    });
}

unsigned int DOV_DD_SCSI_WriteBlockCD(char tokenDriveIdentifier, unsigned char byDomainIndex, unsigned int dwBlockIndex,
                                      unsigned int dwBlockCount, const unsigned char* p_byBlockData,
                                      unsigned int dwLengthBlockData)
{
    // This route takes no session handle. It opens the device itself, so it makes the start-up and
    // token checks that SessionCall is not there to make.
    if (!Sdk().initialised) return kDovNotStarted;
    if (!IsLetterToken(tokenDriveIdentifier) || byDomainIndex >= 9 || p_byBlockData == nullptr ||
        !BlocksFit(dwBlockCount, dwLengthBlockData)) {
        return kDovBadArgument;
    }
    CUDVDevice device;
    const std::uint32_t opened = OpenTokenDevice(tokenDriveIdentifier, device, Profile::kPlain);
    if (opened != kDovOk) return opened;
    // Writes go out in chunks of at most 32 blocks: 70 blocks become 32, 32 and 6, read from byte
    // offsets 0, 65536 and 131072. The counter cannot wrap, because BlocksFit has already kept the
    // count below 2^21.
    for (std::uint32_t done = 0; done < dwBlockCount; done += kPlainChunkBlocks) {
        const std::uint32_t count = dwBlockCount - done < kPlainChunkBlocks ? dwBlockCount - done : kPlainChunkBlocks;
        if (device.WriteCDROMBlocks(byDomainIndex, dwBlockIndex + done, count, p_byBlockData + done * kBlock) != 0) {
            return kDovCdWriteFailed;
        }
    }
    return kDovOk;
}

}  // namespace f3111
