#include "emulator/flash/services/CdUpdate.h"

#include <algorithm>

#include "emulator/ByteOrder.h"
#include "emulator/Drive.h"
#include "emulator/flash/FlashFirmware.h"
#include "emulator/flash/services/ServiceOutcomes.h"

namespace emulator::flash {
namespace {

constexpr std::uint64_t kBlock = 2048, kSectorsPerBlock = 4, kChunkBlocks = 4096;
constexpr std::uint64_t kPiece = 512;  // blocks moved at a time
constexpr std::uint8_t kNotHere = 3, kRefusedSignature = 4, kOutOfOrder = 6, kMediumFailed = 0x0F;
constexpr std::uint8_t kFirstChunk = 1, kLastChunk = 2;

SecureAnswer Status(const SecureRequest& r, std::uint8_t reason)
{
    return SecureAnswer{static_cast<std::uint16_t>(reason == 0 ? 0 : r.cdb[2] << 8 | reason), {}, {}};
}

std::optional<std::size_t> CdLun(Drive& drive)
{
    for (std::size_t i = 0; i < drive.LunCount(); ++i) {
        if (drive.LunConfig(i).scsiType == 5) return i;
    }
    return std::nullopt;
}

bool Chained(FlashFirmware& f)
{
    const Bytes& page = f.State().pages.at("default");
    const std::uint32_t id = BigEndian(std::span(page).subspan(382, 2));
    return id == 0x2275 || id == 0x2285;
}

}  // namespace

void CdUpdate::Register(FlashFirmware& f, const std::shared_ptr<CdUpdate>& u)
{
    f.SetSecureHandler(0x40, [u](FlashFirmware& f, Drive& d, const SecureRequest& r) { return u->SetKey(f, d, r); });
    f.SetSecureHandler(0x44, [u](FlashFirmware& f, Drive& d, const SecureRequest& r) { return u->Start(f, d, r); });
    f.SetSecureHandler(0x41, [u](FlashFirmware& f, Drive& d, const SecureRequest& r) { return u->Write(f, d, r); });
    f.SetSecureHandler(0x45, [u](FlashFirmware& f, Drive& d, const SecureRequest& r) { return u->Verify(f, d, r); });
}

bool CdUpdate::Running(const SecureChannel& channel) const
{
    if (!update_) return false;
    const SessionSlot* s = channel.Slot(update_->owner.slot);
    return s && s->aesKey == update_->owner.session;
}

std::uint64_t CdUpdate::AreaSectors(Drive& drive) const
{
    if (const auto area = domains_->Config().cdAreaSectors) return *area;
    const auto cd = CdLun(drive);
    const std::uint64_t current = cd ? drive.Lun(*cd).Sectors() * drive.Lun(*cd).SectorSize() / 512 : 0;
    return std::max<std::uint64_t>(current, 131072);
}

bool CdUpdate::OnCdDomain(FlashFirmware& f, Drive& drive, const SecureRequest& r) const
{
    const auto shape = domains_->Shape(f, drive, r.session.domain);
    return shape && shape->kind == kCdDomain;
}

std::optional<RsaKey> CdUpdate::Key() const
{
    if (const auto& stored = domains_->Store().state.cdUpdateKey) return stored;
    return keys_->cdUpdateKey;
}

SecureAnswer CdUpdate::SetKey(FlashFirmware& f, Drive& drive, const SecureRequest& r)
{
    if (!OnCdDomain(f, drive, r)) return Status(r, kNotHere);
    const Owner owner{r.cdb[1], r.session.aesKey};
    const ByteView value = r.params.first(256);
    switch (r.cdb[3]) {
    case 0: parts_ = KeyParts{owner, {value.begin(), value.end()}, {}}; return Status(r, 0);
    case 1:
        if (!parts_ || !parts_->owner.Is(r) || parts_->n.empty()) return Status(r, kOutOfOrder);
        parts_->e.assign(value.begin(), value.end());
        return Status(r, 0);
    case 2: {
        if (!parts_ || !parts_->owner.Is(r) || parts_->e.empty()) return Status(r, kOutOfOrder);
        KeyParts next = std::move(*parts_);
        parts_.reset();
        Bytes message = next.n;
        message.insert(message.end(), next.e.begin(), next.e.end());
        const auto old = Key();
        if (!old || !VerifySha256Signature(old->n, old->e, value, Sha256(message))) {
            return Status(r, kRefusedSignature);
        }
        if (SignificantBytes(next.n) != 256 || (next.e[0] & 1) == 0) return Status(r, kOutOfOrder);
        domains_->Store().state.cdUpdateKey = RsaKey{next.n, next.e, {}};
        return Status(r, domains_->Store().Save() ? 0 : kMediumFailed);
    }
    default: return Status(r, kOutOfOrder);
    }
}

SecureAnswer CdUpdate::Start(FlashFirmware& f, Drive& drive, const SecureRequest& r)
{
    if (r.cdb[3] > 1) return Status(r, kOutOfOrder);
    if (!OnCdDomain(f, drive, r) || !domains_->Config().cdUpdate || !Key() || !CdLun(drive)) {
        return Status(r, kNotHere);
    }
    if (Running(f.Secure()) && !update_->owner.Is(r)) return Status(r, kOutOfOrder);
    std::string error;
    const std::uint64_t area = AreaSectors(drive);
    if (!staging_) staging_ = LunStore::Open(stagingFile_, area, 512, {}, &error);
    if (!staging_ || !staging_->Resize(area, true)) return Status(r, kMediumFailed);
    update_ = Update{Owner{r.cdb[1], r.session.aesKey}, false, 0, {}, {}};
    return Status(r, 0);
}

SecureAnswer CdUpdate::Write(FlashFirmware&, Drive&, const SecureRequest& r)
{
    if (!update_ || !update_->owner.Is(r) || update_->refused) return Status(r, kNotHere);
    const std::uint64_t first = BigEndian(std::span(r.cdb).subspan(4, 4));
    if (!staging_->InRange(first, r.pages.size() / 512)) return Status(r, kOutOfReach);
    return Status(r, staging_->Write(first, r.pages) ? 0 : kMediumFailed);
}

bool CdUpdate::Feed(Sha256Stream& hash, std::uint64_t first, std::uint64_t blocks) const
{
    Bytes piece(kPiece * kBlock);
    for (std::uint64_t done = 0; done < blocks;) {
        const std::uint64_t n = std::min(blocks - done, kPiece);
        const std::span<std::uint8_t> part = std::span(piece).first(n * kBlock);
        if (!staging_->Read((first + done) * kSectorsPerBlock, part)) return false;
        hash.Update(part);
        done += n;
    }
    return true;
}

SecureAnswer CdUpdate::Verify(FlashFirmware& f, Drive& drive, const SecureRequest& r)
{
    if (!update_ || !update_->owner.Is(r)) return Status(r, kNotHere);
    const std::uint8_t flags = r.cdb[3];
    const std::uint64_t count = BigEndian(std::span(r.cdb).subspan(8, 4));
    if (count == 0) {
        // The host gives up: the update ends, the old image stays.
        if (flags != (kFirstChunk | kLastChunk)) return Status(r, kOutOfOrder);
        update_.reset();
        return Status(r, 0);
    }
    if (update_->refused) return Status(r, kNotHere);
    Update& u = *update_;
    if (flags & kFirstChunk) u = Update{u.owner, true, 0, {}, std::make_shared<Sha256Stream>()};
    const bool last = (flags & kLastChunk) != 0;
    if (!u.verifying || count > kChunkBlocks || (!last && count != kChunkBlocks) ||
        (u.nextBlock + count) * kSectorsPerBlock > staging_->Sectors()) {
        return Status(r, kOutOfOrder);
    }
    const ByteView signature = r.params.first(256);
    const auto key = Key();
    bool good = false;
    if (Chained(f)) {
        Sha256Stream chunk;
        Bytes prefix(512, 0);
        std::copy(u.chain.begin(), u.chain.end(), prefix.begin());
        prefix[64] = last ? 2 : 0;
        chunk.Update(prefix);
        if (!Feed(chunk, u.nextBlock, count)) return Status(r, kMediumFailed);
        u.chain = chunk.Final();
        good = key && VerifySha256Signature(key->n, key->e, signature, u.chain);
    } else {
        if (!Feed(*u.whole, u.nextBlock, count)) return Status(r, kMediumFailed);
        good = last ? key && VerifySha256Signature(key->n, key->e, signature, u.whole->Final()) : AllZero(signature);
    }
    if (!good) {
        // The update stays open for the host's closing call; nothing of it reaches the CD-ROM.
        u.refused = true;
        return Status(r, kRefusedSignature);
    }
    u.nextBlock += count;
    if (!last) return Status(r, 0);
    const std::uint64_t blocks = u.nextBlock;
    update_.reset();
    return Status(r, Commit(f, drive, blocks) ? 0 : kMediumFailed);
}

bool CdUpdate::Commit(FlashFirmware& f, Drive& drive, std::uint64_t blocks)
{
    const std::size_t lun = *CdLun(drive);
    LunStore& cd = drive.Lun(lun);
    if ((blocks * kBlock) % cd.SectorSize() != 0 || !cd.Resize(blocks * kBlock / cd.SectorSize(), true)) return false;
    Bytes piece(kPiece * kBlock);
    for (std::uint64_t done = 0; done < blocks;) {
        const std::uint64_t n = std::min(blocks - done, kPiece);
        const std::span<std::uint8_t> part = std::span(piece).first(n * kBlock);
        if (!staging_->Read(done * kSectorsPerBlock, part) || !cd.Write(done * kBlock / cd.SectorSize(), part)) {
            return false;
        }
        done += n;
    }
    // The partition table sizes the LUN from now on, also in later runs.
    if (lun < f.State().applied.Count()) {
        for (PartitionTable* t : {&f.State().table, &f.State().applied}) {
            t->SetEntry(static_cast<unsigned>(lun), t->Type(static_cast<unsigned>(lun)),
                        t->Attributes(static_cast<unsigned>(lun)), static_cast<std::uint32_t>(blocks * kSectorsPerBlock));
        }
        f.Changed();
    }
    drive.NoticeMediaChange(lun);
    return true;
}

}  // namespace emulator::flash
