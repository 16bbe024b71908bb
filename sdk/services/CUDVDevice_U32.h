// The device object's third level, for controllers of the U32 kind: the five-step
// handshake that opens a secure session in a controller slot, the release of a slot, the
// session handle cipher, the command MAC, the domain table and domain sector writes, and
// the signing of CD images (which touches no device).
//
// Session record (128 bytes): 0-28 filler, 29 slot, 30 user, 31 domain, 32-47 the write
// chaining value, 48-63 a value of the handshake, 64-95 the AES-256 key, 96-127 the
// HMAC-SHA-256 key. Protected commands advance the chaining value in place.
#pragma once

#include <cstdint>

#include "sdk/services/CUDVDevice_Finder.h"
#include "sdk/services/DOV32DomainTable.h"
#include "sdk/services/DOV32FormatUnits.h"

class CUDVDevice_U32 : public CUDVDevice_Finder {
public:
    static constexpr std::uint32_t kRecordSize = 128;
    // Restarts on step-1 answers of 0xFF (the controller asks to try again) before the
    // handshake gives up with 20.
    static constexpr int kMaxRestarts = 8;

    using CUDVDevice_Finder::CUDVDevice_Finder;
    ~CUDVDevice_U32() override = default;

    // 16 a user other than 0, 1, 255; 17 a domain other than 0, 1, 2, 131, 254, 255; 0.
    static std::uint32_t CheckSessionIndexes(std::uint8_t user, std::uint8_t domain);
    // 16 a user other than 0, 1; 17 a domain other than 131; 0.
    static std::uint32_t CheckSessionIndexesStrict(std::uint8_t user, std::uint8_t domain);

    // Opens a session proving secret1 and secret2 (32 bytes each) in slot 0-3, or in the
    // first free slot but the last with 255. 0 and the record; 1 bad arguments or missing
    // settings (label tag, handshake table); 17-29 the failing step (the record untouched).
    std::uint32_t EstablishSecureSession(std::uint8_t* record, const std::uint8_t* secret1,
                                         const std::uint8_t* secret2, std::uint8_t user, std::uint8_t domain,
                                         std::uint8_t slot, std::uint8_t reserved,
                                         std::uint8_t maliciousTerminationSupported);
    // Releases the slot with a block authenticated under the session's keys.
    std::uint32_t SendSessionBlock(std::uint8_t slot, std::uint8_t user, std::uint8_t domain,
                                   const std::uint8_t* aesKey, const std::uint8_t* macKey) const;

    // The record under K = SHA-256(secret), IV = SHA-256(K)[0..15], AES-256-CBC; encrypting
    // first refills record bytes 0-28 with fresh random bytes. False, and cipherText left
    // as it was (the filler wiped), when the secure source fails or an argument is null.
    static bool EncryptSessionHandle(std::uint8_t* cipherText, std::uint8_t* record, const std::uint8_t* secret,
                                     std::uint32_t secretLength);
    static void DecryptSessionHandle(std::uint8_t* record, const std::uint8_t* cipherText, const std::uint8_t* secret,
                                     std::uint32_t secretLength);
    // count bytes made of SHA-256 digests of 2048 fresh secure-random bytes each; false
    // (out wiped) when the secure source fails.
    static bool GenerateRandomBytes(std::uint8_t* out, std::uint32_t count);
    // HMAC-SHA-256 over: the leading unit (512 bytes, when given), pageCount pages, the
    // 480-byte unit, the command block with byte 1 cut to its low five bits, user, domain,
    // 18 zero bytes.
    static void ComputeCommandMac(std::uint8_t* mac, const std::uint8_t* key, const std::uint8_t* pages,
                                  std::uint32_t pageCount, const std::uint8_t* unit, const std::uint8_t* command,
                                  std::uint8_t user, std::uint8_t domain, const std::uint8_t* leadingUnit);
    // The slot's public error words (low 16 bits current, high 16 latest). 1 null value,
    // 2 index over 4, else the status read's result.
    std::uint32_t U32SS__GetPublicU32ErrorCode(std::uint8_t index, std::uint32_t* value) const;

    // The signature file of an image of 2048-byte sectors: "CDSignaturefile", a zero byte,
    // one 256-byte record per 4096-sector chunk. Controller ids 0x2275 and 0x2285 chain the
    // chunk digests; others sign the whole image in the last record. Written beside the
    // target and renamed over it when complete; progress and errors on standard output.
    static bool SignCdImage(const char* imagePath, const char* signaturePath, const std::uint8_t* modulus,
                            const std::uint8_t* privateExponent, int controllerId);
    // RSASSA-PKCS1-v1_5 with SHA-256 of the digest, little-endian; with sign false only the
    // encoded block, reversed. False for a modulus that is zero, even or not of 256 bytes,
    // or a private exponent that is zero or shorter than 255 bytes.
    static bool RsaSignSha256(std::uint8_t* signature, const std::uint8_t* digest, const std::uint8_t* modulus,
                              const std::uint8_t* privateExponent, bool sign);

    // The session's domain table (446 bytes, its eight 32-bit fields in host order).
    std::uint32_t ReadDomainTable(std::uint8_t* session, std::uint8_t* table) const;
    // Bit 1 of byte 26: the domain is password-protected.
    static bool DomainTableFlag(DOV32DomainTable table);
    // 16 byte 24 is not kind, 17 byte 12 not user, 18 byte 13 not domain; 0.
    static std::uint32_t CheckDomainTableIds(DOV32DomainTable table, int kind, std::uint8_t user,
                                             std::uint8_t domain);
    // count sectors of the session's domain from firstSector in whole units of unitSectors
    // (at most 64), partial units read, merged and written back. 0 (also for count 0); 1 a
    // missing argument, a unit of 0 or above 64, or a failing read or write.
    std::uint32_t WriteDomainSectors(std::uint8_t* session, std::uint32_t firstSector, std::uint32_t count,
                                     const std::uint8_t* data, std::uint32_t reserved, std::uint16_t unitSectors) const;
    // The "IF2R" page, its big-endian fields in host order: 0 valid (0xBA00 or 0xBA01 at
    // 510); 255 not valid (out cleared); -1 not readable.
    std::int32_t ReadIf2rPage(std::uint8_t* page) const;
    // The same for a page read (kPageSize bytes, turned to host order in place).
    static std::int32_t ParseIf2rPage(std::uint8_t* read, std::uint8_t* page);
    // High and low nibble of "INFO" byte 396 and the 32-bit word at 144 of the "IF2R" page.
    // 1 a null output; 2 a high nibble above 8; 3 a low nibble 2, 5, 14 or 15.
    static std::uint32_t ParseFlashGeometry(const std::uint8_t* infoPage, const std::uint8_t* page,
                                            std::uint8_t* high, std::uint8_t* low, std::uint32_t* value);

    // The formatter's secure entry points (defined with the formatter), in the session's
    // domain. 0; 1 refused before anything is written; else the failing step's code.
    using CUDVDevice_Base::FormatExFat;
    using CUDVDevice_Base::FormatFat;
    std::uint32_t FormatExFat(std::uint8_t* session, std::uint32_t totalSectors, const char* label,
                              DOV32FormatUnits units) const;
    std::uint32_t FormatFat(std::uint8_t* session, std::uint32_t totalSectors, const char* label,
                            DOV32FormatUnits units) const;
};
