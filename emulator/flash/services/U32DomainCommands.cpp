#include "emulator/flash/services/U32DomainCommands.h"

#include "emulator/ByteOrder.h"
#include "emulator/Drive.h"
#include "emulator/flash/FlashFirmware.h"
#include "emulator/flash/services/PasswordRecord.h"
#include "emulator/flash/services/U32Tables.h"

namespace emulator::flash {
namespace {

enum Reason : std::uint8_t {
    kDone = 0,
    kNotThisAccount = 3,
    kState = 4,
    kUsedUp = 5,
    kWrongPassword = 6,
    kSamePassword = 7,
    kBadRecord = 8,
    kUnaligned = 5,
    kNotSaved = 0x0F,
};

SecureAnswer Status(const SecureRequest& r, std::uint8_t reason)
{
    return SecureAnswer{static_cast<std::uint16_t>(reason == kDone ? 0 : r.cdb[2] << 8 | reason), {}, {}};
}

// The handlers' shared view of one request.
class DomainCommands {
public:
    DomainCommands(std::shared_ptr<U32Domains> domains, std::shared_ptr<CdUpdate> cd)
        : domains_(std::move(domains)), cd_(std::move(cd))
    {
    }

    SecureAnswer Table(FlashFirmware& f, Drive& drive, const SecureRequest& r)
    {
        const auto shape = domains_->Shape(f, drive, r.session.domain);
        if (!shape) return Status(r, kNotThisAccount);
        const DomainTableFacts facts{*shape, r.session.user, domains_->LoginOf(f.Secure(), r.cdb[1]).has_value(),
                                     cd_->AreaSectors(drive), cd_->Running(f.Secure())};
        return SecureAnswer{0, {}, DomainTable(*domains_, facts)};
    }

    // F3 11-13 through the core's handler, once the session may touch these sectors.
    SecureAnswer Sectors(FlashFirmware& f, Drive& drive, const SecureRequest& r, const SecureHandler& core)
    {
        const auto shape = domains_->Shape(f, drive, r.session.domain);
        if (!shape) return Status(r, kNotThisAccount);
        const auto login = domains_->LoginOf(f.Secure(), r.cdb[1]);
        const bool write = r.cdb[2] != 0x12;
        if (shape->Guarded() && (!login || (write && login->readOnly))) return Status(r, kNotThisAccount);
        // The CD-ROM changes only by a verified update.
        if (write && shape->kind == kCdDomain) return Status(r, kNotThisAccount);
        if (write && shape->kind == kPlainDomain && domains_->Protected(shape->index)) {
            return Status(r, kNotThisAccount);
        }
        const std::uint32_t unit = r.cdb[2] == 0x13 ? shape->unitSize : shape->accessUnit;
        const std::uint32_t first = BigEndian(std::span(r.cdb).subspan(4, 4));
        const std::uint32_t count = BigEndian(std::span(r.cdb).subspan(8, 4));
        if (first % unit != 0 || count % unit != 0) return Status(r, kUnaligned);
        return core(f, drive, r);
    }

    SecureAnswer Login(FlashFirmware& f, Drive& drive, const SecureRequest& r)
    {
        const auto shape = domains_->Shape(f, drive, r.session.domain);
        const auto disk = DiskDigest(r);
        if (!shape || !disk) return Status(r, kNotThisAccount);
        if (!shape->Guarded()) return Status(r, kBadRecord);
        if (domains_->LoginOf(f.Secure(), r.cdb[1])) return Status(r, kState);
        const std::uint8_t check = Check(r, 0, *disk);
        if (check != kDone) return Status(r, check);
        const auto& user = domains_->Domain(r.session.domain).user;
        domains_->SetLogin(f.Secure(), r.cdb[1], {r.session.user, r.session.user == kUser && user->readOnly});
        return Status(r, kDone);
    }

    SecureAnswer Logout(FlashFirmware& f, Drive&, const SecureRequest& r)
    {
        if (!domains_->LoginOf(f.Secure(), r.cdb[1])) return Status(r, kState);
        domains_->EndLogin(r.cdb[1]);
        return Status(r, kDone);
    }

    SecureAnswer ChangeDiskPassword(FlashFirmware&, Drive&, const SecureRequest& r)
    {
        const auto disk = DiskDigest(r);
        if (!disk) return Status(r, kNotThisAccount);
        const auto next = PasswordEntry(r.params, 1);
        if (!next) return Status(r, kBadRecord);
        // A disk password set to the one it already is stands: a domain reset sets the
        // factory digits this way when those are its new master password.
        if (const std::uint8_t check = Check(r, 0, *disk); check != kDone) return Status(r, check);
        U32Domain& d = domains_->Domain(r.session.domain);
        (r.session.user == kMaster ? d.masterDisk : d.user->disk) = *next;
        return Saved(r);
    }

    SecureAnswer CreateUser(FlashFirmware&, Drive&, const SecureRequest& r)
    {
        if (r.session.user != kMaster) return Status(r, kNotThisAccount);
        U32Domain& d = domains_->Domain(r.session.domain);
        if (d.user) return Status(r, kState);
        const auto disk = PasswordEntry(r.params, 1), personal = PasswordEntry(r.params, 2);
        if (!disk || !personal) return Status(r, kBadRecord);
        // The user's disk password may equal the master's: there is no old one to repeat.
        if (const std::uint8_t check = Check(r, 0, d.masterDisk); check != kDone) return Status(r, check);
        d.user = U32User{*disk, *personal, (r.cdb[3] & 1) != 0};
        return Saved(r);
    }

    SecureAnswer SetUserDiskPassword(FlashFirmware&, Drive&, const SecureRequest& r)
    {
        if (r.session.user != kMaster) return Status(r, kNotThisAccount);
        U32Domain& d = domains_->Domain(r.session.domain);
        if (!d.user) return Status(r, kState);
        const auto disk = PasswordEntry(r.params, 1);
        if (!disk) return Status(r, kBadRecord);
        if (const std::uint8_t check = Check(r, 0, d.masterDisk); check != kDone) return Status(r, check);
        if (*disk == d.user->disk) return Status(r, kSamePassword);
        d.user->disk = *disk;
        return Saved(r);
    }

    SecureAnswer DeleteUser(FlashFirmware&, Drive&, const SecureRequest& r)
    {
        if (r.session.user != kMaster) return Status(r, kNotThisAccount);
        U32Domain& d = domains_->Domain(r.session.domain);
        if (!d.user) return Status(r, kState);
        if (const std::uint8_t check = Check(r, 0, d.masterDisk); check != kDone) return Status(r, check);
        d.user.reset();
        return Saved(r);
    }

    SecureAnswer SetMasterPersonalPassword(FlashFirmware&, Drive&, const SecureRequest& r)
    {
        if (r.session.user != kMaster) return Status(r, kNotThisAccount);
        const auto next = PasswordEntry(r.params, 0);
        if (!next) return Status(r, kBadRecord);
        U32Domain& d = domains_->Domain(r.session.domain);
        if (*next == d.masterPersonal) return Status(r, kSamePassword);
        d.masterPersonal = *next;
        return Saved(r);
    }

    SecureAnswer WriteProtect(FlashFirmware& f, Drive& drive, const SecureRequest& r)
    {
        const auto shape = domains_->Shape(f, drive, r.session.domain);
        if (!shape || shape->kind == kCdDomain) return Status(r, kNotThisAccount);
        const bool on = (r.cdb[3] & 1) != 0;
        switch (r.cdb[4]) {
        case 0x00: domains_->Domain(shape->index).writeProtect = on; return Saved(r);
        case 0x50: domains_->SetProtected(f, shape->index, on); return Status(r, kDone);
        default: return Status(r, kBadRecord);
        }
    }

    SecureAnswer MediumChanged(FlashFirmware& f, Drive& drive, const SecureRequest& r)
    {
        const auto shape = domains_->Shape(f, drive, r.session.domain);
        if (!shape || (r.cdb[3] != 0xF8 && r.cdb[3] != 0x50)) return Status(r, kBadRecord);
        if (shape->area < drive.LunCount()) drive.NoticeMediaChange(shape->area);
        return Status(r, kDone);
    }

    SecureAnswer DomainFlag(FlashFirmware&, Drive&, const SecureRequest& r)
    {
        domains_->Domain(r.session.domain).flag = r.cdb[3];
        return Saved(r);
    }

    SecureAnswer Reset(FlashFirmware& f, Drive& drive, const SecureRequest& r)
    {
        const auto shape = domains_->Shape(f, drive, r.session.domain);
        if (r.session.user != kResetAccount || !shape || shape->kind == kCdDomain) return Status(r, kNotThisAccount);
        // A new domain: its sectors go with its keys.
        const bool lun = shape->area < drive.LunCount();
        LunStore* store = lun ? &drive.Lun(shape->area) : f.AreaStore(shape->area);
        if (!store || !store->Resize(store->Sectors(), true)) return Status(r, kNotSaved);
        if (lun) drive.NoticeMediaChange(shape->area);
        domains_->Reset(shape->index);
        domains_->SetProtected(f, shape->index, false);
        for (unsigned slot = 0; slot < SecureChannel::kSlots; ++slot) {
            const SessionSlot* s = f.Secure().Slot(slot);
            if (s && s->domain == shape->index) domains_->EndLogin(slot);
        }
        return Saved(r);
    }

private:
    // The disk password of the session's account: the master's, or the user's once created.
    std::optional<Digest> DiskDigest(const SecureRequest& r)
    {
        const U32Domain& d = domains_->Domain(r.session.domain);
        if (r.session.user == kMaster) return d.masterDisk;
        if (r.session.user == kUser && d.user) return d.user->disk;
        return std::nullopt;
    }

    // The record's entry against a disk password, counting a wrong one.
    std::uint8_t Check(const SecureRequest& r, unsigned entry, const Digest& expected)
    {
        const auto given = PasswordEntry(r.params, entry);
        if (!given) return kBadRecord;
        U32Domain& d = domains_->Domain(r.session.domain);
        if (d.failed >= domains_->Config().maxAttempts) return kUsedUp;
        if (*given != expected) {
            ++d.failed;
            return domains_->Store().Save() ? kWrongPassword : kNotSaved;
        }
        if (d.failed != 0) {
            d.failed = 0;
            if (!domains_->Store().Save()) return kNotSaved;
        }
        return kDone;
    }

    SecureAnswer Saved(const SecureRequest& r) { return Status(r, domains_->Store().Save() ? kDone : kNotSaved); }

    std::shared_ptr<U32Domains> domains_;
    std::shared_ptr<CdUpdate> cd_;
};

}  // namespace

void RegisterU32DomainCommands(FlashFirmware& f, const std::shared_ptr<U32Domains>& domains,
                               const std::shared_ptr<CdUpdate>& cdUpdate)
{
    const auto c = std::make_shared<DomainCommands>(domains, cdUpdate);
    using Member = SecureAnswer (DomainCommands::*)(FlashFirmware&, Drive&, const SecureRequest&);
    const std::pair<std::uint8_t, Member> rows[] = {
        {0x10, &DomainCommands::Table},
        {0x14, &DomainCommands::Login},
        {0x16, &DomainCommands::Logout},
        {0x17, &DomainCommands::ChangeDiskPassword},
        {0x18, &DomainCommands::CreateUser},
        {0x19, &DomainCommands::SetUserDiskPassword},
        {0x1A, &DomainCommands::DeleteUser},
        {0x1B, &DomainCommands::SetMasterPersonalPassword},
        {0x20, &DomainCommands::WriteProtect},
        {0x21, &DomainCommands::MediumChanged},
        {0x23, &DomainCommands::DomainFlag},
        {0x81, &DomainCommands::Reset},
    };
    for (const auto& [op, member] : rows) {
        // Bound by name again: clang 14 captures no structured binding.
        f.SetSecureHandler(op, [c, m = member](FlashFirmware& f, Drive& d, const SecureRequest& r) {
            return ((*c).*m)(f, d, r);
        });
    }
    for (const std::uint8_t op : {0x11, 0x12, 0x13}) {
        const SecureHandler core = *f.SecureHandlerOf(op);
        f.SetSecureHandler(op, [c, core](FlashFirmware& f, Drive& d, const SecureRequest& r) {
            return c->Sectors(f, d, r, core);
        });
    }
}

}  // namespace emulator::flash
