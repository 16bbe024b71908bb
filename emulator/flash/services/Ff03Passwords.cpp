#include "emulator/flash/services/Ff03Passwords.h"

#include <algorithm>

#include "emulator/ByteOrder.h"
#include "emulator/Drive.h"
#include "emulator/flash/FlashFirmware.h"
#include "emulator/flash/services/ServiceOutcomes.h"

namespace emulator::flash {
namespace {

constexpr std::uint8_t kHiddenPartition = 0xFF, kFormatFlag = 0x41, kPasswordMode = 3;
constexpr std::uint16_t kNoPassword = 1, kWrongPassword = 2, kUsedUp = 4, kNoKey = 8;

Outcome Refused(std::uint16_t status)
{
    return RefusedWith(InvalidField(), status);
}

class Passwords {
public:
    Passwords(std::shared_ptr<Ff03Exchange> exchange, std::shared_ptr<ServiceStore> store, unsigned maxAttempts)
        : exchange_(std::move(exchange)), store_(std::move(store)), maxAttempts_(maxAttempts)
    {
    }

    Outcome Status(FlashFirmware& f, Drive& drive, const Command& c)
    {
        const auto sectors = Sectors(f, drive, c.cdb[3]);
        if (!sectors) return InvalidField();
        const Ff03Partition& p = Partition(c.cdb[3]);
        Bytes data(32, 0);
        PutLittleEndian(std::span(data).first(4), static_cast<std::uint32_t>(std::min<std::uint64_t>(*sectors, UINT32_MAX)));
        PutLittleEndian(std::span(data).subspan(4, 4), p.password ? 1 : 0);
        PutLittleEndian(std::span(data).subspan(8, 4), f.LoggedIn().count(c.cdb[3]) ? 1 : 0);
        PutLittleEndian(std::span(data).subspan(12, 4), p.failed);
        data.resize(c.length);
        return Outcome::Done(std::move(data));
    }

    Outcome Set(FlashFirmware& f, Drive& drive, const Command& c)
    {
        const std::uint8_t partition = c.cdb[3];
        if ((c.length != 20 && c.length != 36) || !Sectors(f, drive, partition)) return InvalidField();
        const auto block = Block(c, 4);
        if (!block) return Refused(kNoKey);
        Ff03Partition& p = Partition(partition);
        const bool format = c.cdb[6] == kFormatFlag;
        if (p.password && !format) return Refused(kNoPassword);
        if (format) {
            // The partition's data go with its old password.
            LunStore& store = partition == kHiddenPartition ? f.Hidden() : drive.Lun(partition);
            if (!store.Resize(store.Sectors(), true)) return MediumError();
            if (partition != kHiddenPartition) drive.NoticeMediaChange(partition);
        }
        const bool none = LittleEndian(c.dataOut.first(4)) == 0;
        p.password = none ? std::nullopt : std::optional(*block);
        p.failed = 0;
        if (none) {
            f.LoggedIn().erase(partition);
        } else {
            f.LoggedIn().insert(partition);
        }
        return Saved();
    }

    Outcome Login(FlashFirmware& f, Drive& drive, const Command& c)
    {
        return Checked(f, drive, c, [&](Ff03Partition&) { f.LoggedIn().insert(c.cdb[3]); });
    }

    Outcome Logout(FlashFirmware& f, Drive& drive, const Command& c)
    {
        if (!Sectors(f, drive, c.cdb[3])) return InvalidField();
        if (!Partition(c.cdb[3]).password) return Refused(kNoPassword);
        f.LoggedIn().erase(c.cdb[3]);
        return Outcome::Done();
    }

    Outcome Change(FlashFirmware& f, Drive& drive, const Command& c)
    {
        const auto next = Block(c, 16);
        return Checked(f, drive, c, [&](Ff03Partition& p) { p.password = next; });
    }

    Outcome Remove(FlashFirmware& f, Drive& drive, const Command& c)
    {
        return Checked(f, drive, c, [&](Ff03Partition& p) {
            p.password.reset();
            f.LoggedIn().erase(c.cdb[3]);
        });
    }

private:
    std::optional<std::uint64_t> Sectors(FlashFirmware& f, Drive& drive, std::uint8_t partition) const
    {
        if (partition == kHiddenPartition) return f.Hidden().Sectors();
        if (partition >= drive.LunCount() || drive.LunConfig(partition).scsiType == 5) return std::nullopt;
        return drive.Lun(partition).Sectors() * drive.Lun(partition).SectorSize() / 512;
    }

    Ff03Partition& Partition(std::uint8_t partition) { return store_->state.partitions[partition]; }

    // The digest of the password block at `at`, decrypted under the partition's exchanged key.
    std::optional<Digest> Block(const Command& c, std::size_t at) const
    {
        const auto key = exchange_->KeyFor(kPasswordMode, c.cdb[3]);
        if (!key || c.dataOut.size() < at + 16) return std::nullopt;
        Bytes block(c.dataOut.begin() + static_cast<std::ptrdiff_t>(at), c.dataOut.begin() + static_cast<std::ptrdiff_t>(at + 16));
        Aes128Ecb(false, *key, block);
        const Digest d = Sha256(block);
        std::fill(block.begin(), block.end(), 0);
        return d;
    }

    // The first password block against the partition's password, counting a wrong one;
    // `then` runs when it holds.
    template <typename Then>
    Outcome Checked(FlashFirmware& f, Drive& drive, const Command& c, Then then)
    {
        if (!Sectors(f, drive, c.cdb[3])) return InvalidField();
        const auto given = Block(c, 0);
        if (!given) return Refused(kNoKey);
        Ff03Partition& p = Partition(c.cdb[3]);
        if (!p.password) return Refused(kNoPassword);
        if (p.failed >= maxAttempts_) return Refused(kUsedUp);
        if (*given != *p.password) {
            ++p.failed;
            if (!store_->Save()) return MediumError();
            return Refused(kWrongPassword);
        }
        p.failed = 0;
        then(p);
        return Saved();
    }

    Outcome Saved() { return store_->Save() ? Outcome::Done() : MediumError(); }

    std::shared_ptr<Ff03Exchange> exchange_;
    std::shared_ptr<ServiceStore> store_;
    unsigned maxAttempts_;
};

}  // namespace

void RegisterFf03Passwords(FlashFirmware& f, const std::shared_ptr<Ff03Exchange>& exchange,
                           const std::shared_ptr<ServiceStore>& store, const ServicesConfig& config)
{
    const auto p = std::make_shared<Passwords>(exchange, store, config.maxAttempts);
    using Member = Outcome (Passwords::*)(FlashFirmware&, Drive&, const Command&);
    const std::pair<const char*, Member> rows[] = {
        {"ffa000", &Passwords::Status}, {"ffa200", &Passwords::Set},    {"ffa400", &Passwords::Login},
        {"ffa500", &Passwords::Logout}, {"ffa600", &Passwords::Change}, {"ffa700", &Passwords::Remove},
    };
    for (const auto& [row, member] : rows) {
        f.SetHandler(row, [p, member](FlashFirmware& f, Drive& d, const Command& c) { return ((*p).*member)(f, d, c); });
    }
}

}  // namespace emulator::flash
