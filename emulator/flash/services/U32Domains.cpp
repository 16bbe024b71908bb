/*
 * Resolves a domain number to its size and kind, keeps the domain's stored record, and tracks
 * session logins and write protection in force. Passwords and the stored protection setting live
 * in the service store, while logins and the protection in force are members of this object that
 * PoweredOn rebuilds. A login counts only while its slot still holds the session that made it, so
 * the queries take the secure channel as well.
 */
#include "emulator/flash/services/U32Domains.h"

#include "emulator/flash/FlashFirmware.h"

namespace emulator::flash {

U32Domains::U32Domains(std::shared_ptr<ServiceStore> store, ServicesConfig config)
    : store_(std::move(store)), config_(std::move(config))
{
}

std::optional<DomainShape> U32Domains::Shape(FlashFirmware& f, Drive& drive, std::uint8_t domain) const
{
    DomainShape s;
    s.index = domain;
    s.unitSize = config_.unitSize;
    s.accessUnit = config_.accessUnit;
    if (domain == kHiddenDomain) {
        s.kind = kPlainDomain;
        s.area = kHiddenDomain;
        s.sectors = f.Hidden().Sectors();
        return s;
    }
    if (domain >= drive.LunCount()) return family_.shape ? family_.shape(domain) : std::nullopt;
    const bool cd = drive.LunConfig(domain).scsiType == 5;
    s.kind = cd ? kCdDomain : kVolumeDomain;
    s.area = domain;
    // Sizes are given in 512-byte sectors whatever the LUN uses: 1000 sectors of 2048 bytes become
    // 4000.
    s.sectors = drive.Lun(domain).Sectors() * drive.Lun(domain).SectorSize() / 512;
    if (cd) s.accessUnit = config_.cdAccessUnit;
    return s;
}

Digest U32Domains::FactoryDigest() const
{
    return Sha256(config_.factoryPassword);
}

U32Domain& U32Domains::Domain(std::uint8_t domain)
{
    // The factory digests are set only when the record is first made, so later calls keep changed
    // passwords.
    auto [it, made] = store_->state.domains.try_emplace(domain);
    if (made) it->second.masterDisk = it->second.masterPersonal = FactoryDigest();
    return it->second;
}

void U32Domains::Reset(std::uint8_t domain)
{
    // Erasing is enough: the next Domain call builds a factory record, and with neither map
    // holding an entry Protected gives false.
    store_->state.domains.erase(domain);
    protected_.erase(domain);
}

std::vector<Digest> U32Domains::PersonalDigests(std::uint8_t domain, std::uint8_t user)
{
    if (family_.personal) {
        if (auto own = family_.personal(domain, user)) return *own;
    }
    switch (user) {
    case kMaster: return {Domain(domain).masterPersonal};
    case kUser:
        if (const auto& u = Domain(domain).user) return {u->personal};
        return {};
    case kResetAccount: return {FactoryDigest()};
    case kBuiltinAccount: return {Sha256(config_.builtinPassword)};
    default: return {};
    }
}

std::optional<U32Domains::Login> U32Domains::LoginOf(const SecureChannel& channel, unsigned slot) const
{
    const SessionSlot* s = channel.Slot(slot);
    const auto& held = logins_.at(slot);
    // A login left behind by an earlier session has another AES key, so it is ignored even if
    // nobody ended it.
    if (!s || !held || held->session != s->aesKey) return std::nullopt;
    return held->login;
}

void U32Domains::SetLogin(const SecureChannel& channel, unsigned slot, Login login)
{
    if (const SessionSlot* s = channel.Slot(slot)) logins_.at(slot) = SessionLogin{s->aesKey, login};
}

bool U32Domains::AnyLogin(const SecureChannel& channel, std::uint8_t domain) const
{
    for (unsigned i = 0; i < SecureChannel::kSlots; ++i) {
        // LoginOf gives a value only when Slot finds a session, so the dereference depends on this
        // order of tests.
        if (LoginOf(channel, i) && channel.Slot(i)->domain == domain) return true;
    }
    return false;
}

bool U32Domains::Protected(std::uint8_t domain) const
{
    const auto it = protected_.find(domain);
    // The setting in force wins over the stored one, even when it is false. The lookup below uses
    // find so that asking creates no record.
    if (it != protected_.end()) return it->second;
    const auto stored = store_->state.domains.find(domain);
    return stored != store_->state.domains.end() && stored->second.writeProtect;
}

void U32Domains::SetProtected(FlashFirmware& f, std::uint8_t domain, bool on)
{
    protected_[domain] = on;
    // A volume's protection in force is its LUN's, which the core's commands obey.
    PartitionTable& applied = f.State().applied;
    // The hidden store and domains past the applied table have no LUN attributes; for them the map
    // entry is all there is.
    if (domain == kHiddenDomain || domain >= applied.Count()) return;
    for (PartitionTable* t : {&f.State().table, &applied}) {
        const std::uint16_t attributes = t->Attributes(domain);
        t->SetAttributes(domain, static_cast<std::uint16_t>(on ? attributes | PartitionTable::kWriteProtect
                                                               : attributes & ~PartitionTable::kWriteProtect));
    }
    f.Changed();
}

void U32Domains::PoweredOn(FlashFirmware& f, Drive& drive)
{
    logins_ = {};
    // This must come before the loop: Protected would otherwise return the setting in force before
    // power-on instead of the stored one.
    protected_.clear();
    // Each volume's protection in force starts as its stored setting and stays apart from it:
    // a later change of the setting alone leaves it as it is.
    for (std::uint8_t d = 0; d < drive.LunCount() && d < f.State().applied.Count(); ++d) {
        if (drive.LunConfig(d).scsiType != 5) SetProtected(f, d, Protected(d));
    }
}

}  // namespace emulator::flash
