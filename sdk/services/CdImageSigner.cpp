// Signing a CD image into its signature file, and the RSA-2048 signature primitive.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/RegularFile.h"
#include "platform/ReplacingFile.h"
#include "platform/SecureBytes.h"
#include "sdk/commands/CommandBlock.h"
#include "sdk/crypto/CSHA2.h"
#include "sdk/services/CUDVDevice_U32.h"
#include "sdk/services/CdSignatureFormat.h"
#include "sdk/services/LittleEndianNumber.h"

namespace {

constexpr std::size_t kSector = 2048;
constexpr std::uint64_t kSizeLimit = std::uint64_t{1} << 41;
// A signature record is one RSA-2048 signature.
constexpr std::size_t kKeySize = services::kChunkSignature;
constexpr std::uint8_t kDigestInfo[19] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                          0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

void Say(const char* format, const char* path)
{
    std::printf(format, path);
    std::fflush(stdout);
}

// Sectors a read takes: few reads of a large image, each piece still in the cache when hashed.
constexpr std::uint64_t kReadSectors = 32;

// The hash of one record: a streaming SHA-256 fed from the image a piece of sectors at a time.
struct Signer {
    const CSHA2 sha{};
    CSHA2::Context context{};
    platform::SecureBytes sectors = platform::SecureBytes(kReadSectors * kSector);
    std::uint8_t digest[32] = {};
    std::uint8_t record[kKeySize] = {};
    ~Signer()
    {
        platform::SecureWipe(&context, sizeof context);
        platform::SecureWipe(digest, sizeof digest);
        platform::SecureWipe(record, sizeof record);
    }
    std::uint64_t offset = 0;  // of the image's next sector
    // Feeds the image's next n sectors; false on a failed or short read.
    bool Feed(const platform::RegularFile& image, std::uint64_t n)
    {
        while (n > 0) {
            const std::uint64_t piece = std::min(n, kReadSectors);
            const std::size_t bytes = piece * kSector;
            if (!image.ReadAt(offset, sectors.data(), bytes)) return false;
            sha.Update(context, sectors.data(), static_cast<int>(bytes));
            offset += bytes;
            n -= piece;
        }
        return true;
    }
    // The chained form's 512-byte prefix: the previous digest, byte 64 the last-chunk mark.
    void StartChunk(std::uint8_t lastMark)
    {
        sha.Starts(context, 0);
        std::uint8_t prefix[512] = {};
        std::memcpy(prefix, digest, sizeof digest);
        prefix[64] = lastMark;
        sha.Update(context, prefix, sizeof prefix);
    }
};

}  // namespace

bool CUDVDevice_U32::SignCdImage(const char* imagePath, const char* signaturePath, const std::uint8_t* modulus,
                                 const std::uint8_t* privateExponent, int controllerId)
{
    if (imagePath == nullptr || signaturePath == nullptr || modulus == nullptr || privateExponent == nullptr) {
        std::printf("\nNULL Pointer found!\n");
        std::fflush(stdout);
        return false;
    }
    std::printf("\nSign CD Image file \"%s\" and save Signature to\nfile \"%s\" ... ", imagePath, signaturePath);
    std::fflush(stdout);
    // Only a regular file is opened: a FIFO would block here, a device feed it without end.
    const auto image = platform::RegularFile::Open(imagePath, platform::RegularFile::Links::kFollow, nullptr);
    if (!image) {
        Say("\nError in opening file \"%s\"!\n", imagePath);
        return false;
    }
    const std::uint64_t size = image->Status().size;
    if (size == 0) {
        Say("\nFile size of \"%s\" is zero!\n", imagePath);
        return false;
    }
    if (size % kSector != 0) {
        Say("\nFile size of \"%s\" is not a multiple of 2048 bytes!\n", imagePath);
        return false;
    }
    if (size >= kSizeLimit) {
        Say("\nFile size of \"%s\" is out of 2TBytes!\n", imagePath);
        return false;
    }
    // Written beside the old file and renamed over it: a failure leaves the old one as it was.
    // A target no file can replace (a folder) fails here, before the image is read.
    platform::ReplacingFile out(signaturePath);
    if (!out.Open()) {
        Say("\nError in opening file \"%s\" for write!\n", signaturePath);
        return false;
    }
    if (!out.Write(services::kSignatureTag, sizeof services::kSignatureTag)) {
        Say("\nError in writing file \"%s\"!\n", signaturePath);
        return false;
    }

    Signer s;
    std::uint64_t left = size / kSector;
    const bool chained = controllerId == 0x2275 || controllerId == 0x2285;
    if (!chained) s.sha.Starts(s.context, 0);
    for (bool last = false; !last;) {
        last = left <= services::kChunkBlocks;
        const std::uint64_t sectors = last ? left : services::kChunkBlocks;
        if (chained) s.StartChunk(last ? 0x02 : 0x00);
        if (!s.Feed(*image, sectors)) {
            Say("\nError in reading file \"%s\"!\n", imagePath);
            return false;
        }
        left -= sectors;
        std::memset(s.record, 0, sizeof s.record);
        if (chained || last) {
            s.sha.Finish(s.context, s.digest);
            if (!RsaSignSha256(s.record, s.digest, modulus, privateExponent, true)) return false;
        }
        if (!out.Write(s.record, sizeof s.record)) {
            Say("\nError in writing file \"%s\"!\n", signaturePath);
            return false;
        }
    }
    if (!out.Commit()) {
        Say("\nError in writing file \"%s\"!\n", signaturePath);
        return false;
    }
    std::printf("Ok!\n");
    std::fflush(stdout);
    return true;
}

bool CUDVDevice_U32::RsaSignSha256(std::uint8_t* signature, const std::uint8_t* digest, const std::uint8_t* modulus,
                                   const std::uint8_t* privateExponent, bool sign)
{
    if (signature == nullptr || digest == nullptr || (sign && (modulus == nullptr || privateExponent == nullptr))) {
        return false;
    }
    // EMSA-PKCS1-v1_5: 00 01 FF... 00 DigestInfo digest, most significant byte first.
    sdkcmd::WipedBlock<kKeySize> block;
    block[1] = 0x01;
    std::memset(block.data() + 2, 0xFF, 202);
    block.Copy(205, kDigestInfo, sizeof kDigestInfo);
    block.Copy(224, digest, 32);
    sdkcmd::WipedBlock<kKeySize> reversed;
    for (std::size_t i = 0; i < kKeySize; ++i) reversed[i] = block[kKeySize - 1 - i];
    if (!sign) {
        std::memcpy(signature, reversed.data(), kKeySize);
        return true;
    }
    std::memset(signature, 0, kKeySize);
    const CryptoPP::Integer n = services::FromLittleEndian(modulus, kKeySize);
    const CryptoPP::Integer d = services::FromLittleEndian(privateExponent, kKeySize);
    if (n.IsZero() || n.IsEven() || n.ByteCount() != kKeySize || d.IsZero() || d.ByteCount() < kKeySize - 1) {
        return false;
    }
    return services::ModularPower(reversed.data(), privateExponent, modulus, signature, kKeySize);
}
