#include "emulator/flash/services/Ff03Locks.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "emulator/Drive.h"
#include "emulator/flash/FlashFirmware.h"
#include "emulator/flash/services/ServiceOutcomes.h"

namespace emulator::flash {
namespace {

constexpr std::uint16_t kNotNow = 1, kWrong = 2;
constexpr std::uint16_t kLockedAttribute = 0x0008;
constexpr std::uint8_t kProofForm = 0x02, kRelockForm = 0x03;
constexpr unsigned kPasses = 256;

std::optional<unsigned> CdPartition(FlashFirmware& f)
{
    const PartitionTable& t = f.State().applied;
    for (unsigned i = 0; i < t.Count(); ++i) {
        if (t.Type(i) == PartitionTable::kCdType) return i;
    }
    return std::nullopt;
}

}  // namespace

void Ff03Locks::Register(FlashFirmware& f, const std::shared_ptr<Ff03Locks>& l)
{
    f.SetHandler("ff8f00", [l](FlashFirmware& f, Drive& d, const Command& c) { return l->Session(f, d, c); });
    f.SetHandler("ff4000", [l](FlashFirmware& f, Drive& d, const Command& c) { return l->Lock(f, d, c); });
    f.SetHandler("ff4100", [l](FlashFirmware& f, Drive& d, const Command& c) { return l->Unlock(f, d, c); });
    const Handler read = *f.HandlerOf("ff8a00");
    f.SetHandler("ff8a00",
                 [l, read](FlashFirmware& f, Drive& d, const Command& c) { return l->ResultRead(f, d, c, read); });
    for (const char* row : {"ff4200", "ff0501"}) {
        const Handler core = *f.HandlerOf(row);
        f.SetHandler(row, [l, core](FlashFirmware& f, Drive& d, const Command& c) { return l->CdWrite(f, d, c, core); });
    }
}

void Ff03Locks::PoweredOn(FlashFirmware& f)
{
    domain0_ = config_.lockState == 0 ? DomainLock::kOpen : DomainLock::kLocked;
    cdUnlocked_ = false;
    cdWriting_.reset();
    proven_.reset();
    MarkLocked(f, store_->state.cdLock.has_value());
}

void Ff03Locks::FillRdPage(Bytes& page) const
{
    static constexpr std::uint8_t kDomainBits[] = {0x03, 0x00, 0x01};  // open, locked, unlocked
    page[74] = static_cast<std::uint8_t>((page[74] & ~0x03) | kDomainBits[static_cast<int>(domain0_)]);
    const std::uint8_t cd = !store_->state.cdLock ? 0x03 : cdUnlocked_ ? 0x01 : 0x00;
    page[166] = static_cast<std::uint8_t>((page[166] & ~0x03) | cd);
}

bool Ff03Locks::Proven(const Bytes& block, const Key16& key) const
{
    if (!keys_->authKey) return false;
    const bool newer = config_.firmwareClass > 23;
    // The key itself, encrypted in 256 passes.
    Bytes plain = block;
    bool good = false;
    if (!newer || !rules_.proofByClass) {
        for (unsigned i = 0; i < kPasses; ++i) Aes128Ecb(false, key, plain);
        good = CRYPTO_memcmp(plain.data(), keys_->authKey->data(), plain.size()) == 0;
    }
    // Newer firmware also takes the digest of the key's digest and the exchanged key.
    if (!good && newer) {
        plain = block;
        Aes128Ecb(false, key, plain);
        Bytes message(32 + key.size());
        const Digest inner = Sha256(*keys_->authKey);
        std::copy(inner.begin(), inner.end(), message.begin());
        std::copy(key.begin(), key.end(), message.begin() + 32);
        const Digest expected = Sha256(message);
        good = CRYPTO_memcmp(plain.data(), expected.data(), expected.size()) == 0;
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    return good;
}

Outcome Ff03Locks::Session(FlashFirmware& f, Drive&, const Command& c)
{
    switch (c.cdb[3]) {
    case kProofForm: {
        const auto key = exchange_->Key();
        if (!key) return RefusedWith(OutOfSequence(), kNotNow);
        if (!Proven(Bytes(c.dataOut.begin(), c.dataOut.end()), *key)) return RefusedWith(InvalidField(), kWrong);
        if (domain0_ == DomainLock::kLocked) domain0_ = DomainLock::kUnlocked;
        proven_ = key;
        const auto cd = CdPartition(f);
        if (cd && store_->state.cdLock && exchange_->KeyFor(2, static_cast<std::uint8_t>(*cd))) cdWriting_ = key;
        return Outcome::Done();
    }
    case kRelockForm:
        if (domain0_ == DomainLock::kUnlocked) domain0_ = DomainLock::kLocked;
        cdWriting_.reset();
        proven_.reset();
        return Outcome::Done();
    default: return UnknownCommand();  // the forms no host sends
    }
}

Outcome Ff03Locks::Lock(FlashFirmware& f, Drive&, const Command& c)
{
    const auto cd = CdPartition(f);
    if (domain0_ == DomainLock::kLocked || !cd || c.cdb[3] != *cd) return RefusedWith(InvalidField(), kNotNow);
    if (store_->state.cdLock) return RefusedWith(InvalidField(), kWrong);
    const ByteView n = c.dataOut.first(64), e = c.dataOut.subspan(64, 64);
    if (SignificantBytes(n) == 0 || SignificantBytes(e) == 0) return RefusedWith(InvalidField(), kNotNow);
    store_->state.cdLock = RsaKey{{n.begin(), n.end()}, {e.begin(), e.end()}, {}};
    if (!store_->Save()) return MediumError();
    MarkLocked(f, true);
    return Outcome::Done();
}

Outcome Ff03Locks::Unlock(FlashFirmware&, Drive&, const Command& c)
{
    if (!store_->state.cdLock || !exchange_->KeyFor(2, c.cdb[3])) return RefusedWith(InvalidField(), kNotNow);
    cdUnlocked_ = true;
    return Outcome::Done();
}

Outcome Ff03Locks::ResultRead(FlashFirmware& f, Drive& drive, const Command& c, const Handler& exchange)
{
    const bool alone = !exchange_->ResultDue();
    Outcome o = exchange(f, drive, c);
    if (alone) {
        cdUnlocked_ = false;
        cdWriting_.reset();
    }
    return o;
}

Outcome Ff03Locks::CdWrite(FlashFirmware& f, Drive& drive, const Command& c, const Handler& core)
{
    const auto cd = CdPartition(f);
    const bool cdArea = cd && c.cdb[3] == *cd;
    if (!store_->state.cdLock || !cdArea) {
        if (cdArea && rules_.cdNeedsUnlock && !Authenticated()) return RefusedWith(WriteProtected(), kNotNow);
        return core(f, drive, c);
    }
    if (!(cdUnlocked_ || rules_.proofOpensCd) || !cdWriting_ || exchange_->Key() != cdWriting_) {
        return RefusedWith(WriteProtected(), kNotNow);
    }
    cdPlain_.assign(c.dataOut.begin(), c.dataOut.end());
    if (!Aes128Ecb(false, *cdWriting_, cdPlain_)) return RefusedWith(InvalidField(), kWrong);
    Command decrypted = c;
    decrypted.dataOut = cdPlain_;
    return core(f, drive, decrypted);
}

void Ff03Locks::MarkLocked(FlashFirmware& f, bool locked)
{
    const auto cd = CdPartition(f);
    if (!cd) return;
    for (PartitionTable* t : {&f.State().table, &f.State().applied}) {
        const std::uint16_t a = t->Attributes(*cd);
        t->SetAttributes(*cd, static_cast<std::uint16_t>(locked ? a | kLockedAttribute : a & ~kLockedAttribute));
    }
    f.Changed();
}

}  // namespace emulator::flash
