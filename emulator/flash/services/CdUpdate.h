// A U32 drive's CD-ROM update, in a session on the CD-ROM domain: F3 44 starts it, F3 41
// writes 512-byte pages of the new image into a staging image that starts as zeros (first
// page and count BE32 at 4-7 and 8-11), F3 45 checks the image chunk by chunk (4096 blocks
// of 2048 bytes, the last one the rest; byte 3 bit 0 the first chunk, bit 1 the last, the
// chunk's block count BE32 at 8-11, its 256-byte signature, little-endian, in the
// parameters). Only a verified image replaces the CD-ROM; a refused one keeps the old image
// and the update then takes only the closing F3 45 (count 0, flags 3), which ends it. Controller ids 0x2275 and 0x2285 sign each chunk: SHA-256 of a
// 512-byte prefix (the previous chunk's digest, byte 64 = 2 in the last chunk's) and the
// chunk. Others sign the whole image in the last chunk; the records before it are zeros.
// Signatures are RSASSA-PKCS1-v1_5 with SHA-256 under the drive's CD-update key, which F3 40
// replaces (part 0 the new modulus, 1 the exponent, 2 the old key's signature of SHA-256 of
// both, 256 bytes each). Status words: op << 8 | 3 not in this session, 4 a signature
// refused, 6 out of order.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "emulator/LunStore.h"
#include "emulator/flash/services/ServiceKeys.h"
#include "emulator/flash/services/U32Domains.h"

namespace emulator::flash {

class CdUpdate {
public:
    CdUpdate(std::shared_ptr<U32Domains> domains, std::shared_ptr<const ServiceKeys> keys, std::filesystem::path staging)
        : domains_(std::move(domains)), keys_(std::move(keys)), stagingFile_(std::move(staging))
    {
    }

    static void Register(FlashFirmware& firmware, const std::shared_ptr<CdUpdate>& update);
    // Whether an update runs in a session that is still open.
    bool Running(const SecureChannel& channel) const;
    // How many 512-byte sectors a new image may take.
    std::uint64_t AreaSectors(Drive& drive) const;
    void PoweredOn() { update_.reset(), parts_.reset(); }

private:
    struct Owner {
        unsigned slot = 0;
        AesKey session{};
        bool Is(const SecureRequest& r) const { return r.cdb[1] == slot && r.session.aesKey == session; }
    };
    struct Update {
        Owner owner;
        bool verifying = false;
        std::uint64_t nextBlock = 0;
        Digest chain{};
        std::shared_ptr<Sha256Stream> whole;
        bool refused = false;  // a signature failed: only the host's closing call is taken
    };
    struct KeyParts {
        Owner owner;
        Bytes n, e;
    };

    SecureAnswer SetKey(FlashFirmware& firmware, Drive& drive, const SecureRequest& request);
    SecureAnswer Start(FlashFirmware& firmware, Drive& drive, const SecureRequest& request);
    SecureAnswer Write(FlashFirmware& firmware, Drive& drive, const SecureRequest& request);
    SecureAnswer Verify(FlashFirmware& firmware, Drive& drive, const SecureRequest& request);
    bool OnCdDomain(FlashFirmware& firmware, Drive& drive, const SecureRequest& request) const;
    std::optional<RsaKey> Key() const;
    // Feeds `blocks` 2048-byte blocks of the staging image from `first` into the hash.
    bool Feed(Sha256Stream& hash, std::uint64_t first, std::uint64_t blocks) const;
    bool Commit(FlashFirmware& firmware, Drive& drive, std::uint64_t blocks);

    std::shared_ptr<U32Domains> domains_;
    std::shared_ptr<const ServiceKeys> keys_;
    std::filesystem::path stagingFile_;
    std::optional<LunStore> staging_;
    std::optional<Update> update_;
    std::optional<KeyParts> parts_;
};

}  // namespace emulator::flash
