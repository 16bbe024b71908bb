/*
 * Shows one of two parts of a disk LUN on LUN 0 by swapping stores. The drive holds the part on
 * show, hidden_ the other, and showingSecure_ tells which is which, so the swap and the flag must
 * change together. Attach sets the parts up at the start, Relayout does so again after a password
 * change, and Sync brings the view in line with the login state.
 */
#include "emulator/f5104/SplitLun.h"

#include <utility>

#include "emulator/Drive.h"

namespace emulator::f5104 {
namespace {

constexpr std::uint8_t kLun = 0;

// With 4096-byte store sectors, 8000 sectors of 512 bytes become 1000; a remainder is dropped.
std::uint64_t InStoreSectors(const LunStore& store, std::uint64_t sectors512)
{
    return sectors512 * 512 / store.SectorSize();
}

}  // namespace

std::uint64_t SplitLun::Whole(flash::FlashFirmware& f) const
{
    const flash::PartitionTable& t = f.State().applied;
    return t.Count() > kLun ? t.Size(kLun) : 0;
}

std::uint32_t SplitLun::SecureSectors() const
{
    const auto it = store_->state.passwordSectors.find(kLun);
    return it != store_->state.passwordSectors.end() ? it->second : 0;
}

// A password for the whole LUN is no split: with 8000 sectors in all, 3000 splits and 8000 does
// not.
bool SplitLun::Split(flash::FlashFirmware& f) const
{
    const std::uint64_t secure = SecureSectors();
    return secure != 0 && secure < Whole(f);
}

bool SplitLun::Attach(flash::FlashFirmware& f, Drive& drive, std::string* error)
{
    if (drive.LunCount() != 1 || drive.LunConfig(kLun).scsiType != 0) {
        if (error) *error = "model: a layout-8 drive has one disk LUN";
        return false;
    }
    if (!Split(f)) return true;
    LunStore& lun = drive.Lun(kLun);
    hidden_ = LunStore::Open(file_, InStoreSectors(lun, SecureSectors()), lun.SectorSize(), {}, error);
    if (!hidden_) return false;
    if (lun.Resize(InStoreSectors(lun, Whole(f) - SecureSectors()), false)) return true;
    if (error) *error = lun.File().string() + ": cannot be resized";
    return false;
}

flash::Outcome SplitLun::Relayout(flash::FlashFirmware& f, Drive& drive)
{
    // The public store goes back to the drive first; otherwise the sizes below would be applied to
    // the wrong parts.
    if (showingSecure_) std::swap(drive.Lun(kLun), *hidden_);
    showingSecure_ = false;
    drive.NoticeMediaChange(kLun);
    LunStore& lun = drive.Lun(kLun);
    if (!Split(f)) {
        hidden_.reset();
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
        return lun.Resize(InStoreSectors(lun, Whole(f)), true) ? flash::Outcome::Done() : flash::MediumError();
    }
    const std::uint64_t secure = InStoreSectors(lun, SecureSectors());
    if (!hidden_) hidden_ = LunStore::Open(file_, secure, lun.SectorSize(), {}, nullptr);
    if (!hidden_ || !hidden_->Resize(secure, true) || !lun.Resize(InStoreSectors(lun, Whole(f)) - secure, true)) {
        return flash::MediumError();
    }
    // Without this the next Sync could show the secure part before the public one is formatted.
    f.LoggedIn().erase(kLun);
    return flash::Outcome::Done();
}

void SplitLun::Sync(flash::FlashFirmware& f, Drive& drive)
{
    const bool secure = hidden_ && f.LoggedIn().count(kLun) != 0;
    // No swap and no media change while the right part is shown already.
    if (secure == showingSecure_) return;
    std::swap(drive.Lun(kLun), *hidden_);
    showingSecure_ = secure;
    drive.NoticeMediaChange(kLun);
}

std::optional<std::vector<std::uint8_t>> SplitLun::SecurePartBytes(Drive& drive) const
{
    const LunStore* store = hidden_ ? (showingSecure_ ? &drive.Lun(kLun) : &*hidden_) : nullptr;
    if (!store) return std::nullopt;
    std::vector<std::uint8_t> bytes(store->Sectors() * store->SectorSize());
    if (!store->Read(0, bytes)) return std::nullopt;
    return bytes;
}

}  // namespace emulator::f5104
