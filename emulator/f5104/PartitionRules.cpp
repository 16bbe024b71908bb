#include "emulator/f5104/PartitionRules.h"

#include <algorithm>

#include "emulator/ByteOrder.h"
#include "emulator/Drive.h"
#include "emulator/f5104/SplitLun.h"
#include "emulator/flash/services/ServiceOutcomes.h"

namespace emulator::f5104 {
namespace {

using flash::Command;
using flash::FlashFirmware;
using flash::Handler;
using flash::Outcome;

constexpr std::uint8_t kDataType = 2, kCdType = 3, kParameterForm = 'P', kHiddenPartition = 0xFF;
constexpr std::size_t kParameterAt = 24, kFlagsAt = 31;
constexpr std::uint8_t kFixedPassword = 0x04, kFormatFlag = 0x41;
constexpr std::uint16_t kBeyondEnd = 4;  // FF 42's status for blocks past the partition

Outcome Refused(std::uint16_t status)
{
    return flash::RefusedWith(flash::InvalidField(), status);
}

std::uint64_t FlashTotal(FlashFirmware& f)
{
    if (f.Config().flashSectors != 0) return f.Config().flashSectors;
    std::uint64_t total = 0;
    const flash::PartitionTable& t = f.State().applied;
    for (unsigned i = 0; i < t.Count(); ++i) total += t.Size(i);
    return total;
}

Outcome SizeQuery(const F5104Config& config, FlashFirmware& f, const Command& c)
{
    const std::uint8_t type = c.cdb[3];
    if ((type != kDataType && type != kCdType) || c.cdb[8] > 2) return Refused(1);
    const std::uint64_t minimum = type == kDataType ? config.minDataSectors : config.minCdSectors;
    const std::uint64_t asked = LittleEndian(std::span(c.cdb).subspan(4, 4));
    const std::uint64_t rounded = (asked + config.sizeUnit - 1) / config.sizeUnit * config.sizeUnit;
    const std::uint64_t size = std::min(std::max(rounded, minimum), std::max(FlashTotal(f), minimum));
    Bytes answer(4, 0);
    PutLittleEndian(std::span(answer), static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX)));
    answer.resize(c.length, 0);
    return Outcome::Done(std::move(answer));
}

// A partition's size in 512-byte sectors (a split LUN's whole); nothing for one the drive
// does not have.
std::optional<std::uint64_t> PartitionSectors(FlashFirmware& f, Drive& drive, const SplitLun* split,
                                              std::uint8_t partition)
{
    if (partition == kHiddenPartition) return f.Hidden().Sectors();
    if (partition >= drive.LunCount()) return std::nullopt;
    if (split && partition == 0) return split->Whole(f);
    return drive.Lun(partition).Sectors() * drive.Lun(partition).SectorSize() / 512;
}

// After a password change of the partition: the size it was set for (none once removed).
// A split LUN's parts are laid out anew when they change or the change formats.
Outcome Keep(FlashFirmware& f, Drive& drive, F5104Store& store, SplitLun* split, std::uint8_t partition,
             std::uint32_t sectors, bool formats)
{
    const std::uint32_t before = split ? split->SecurePart(f) : 0;
    if (sectors != 0) {
        store.state.passwordSectors[partition] = sectors;
    } else {
        store.state.passwordSectors.erase(partition);
    }
    if (!store.Save()) return flash::MediumError();
    const bool relayout = split && partition == 0 && (formats || split->SecurePart(f) != before);
    return relayout ? split->Relayout(f, drive) : Outcome::Done();
}

}  // namespace

void RegisterPartitionRules(FlashFirmware& f, const F5104Config& config, const std::shared_ptr<F5104Store>& store,
                            const std::shared_ptr<SplitLun>& split)
{
    f.SetHandler("ff2000", [config](FlashFirmware& f, Drive&, const Command& c) { return SizeQuery(config, f, c); });

    const Handler attributes = *f.HandlerOf("ff2600");
    f.SetHandler("ff2600", [attributes, store](FlashFirmware& f, Drive& drive, const Command& c) {
        if (c.cdb[4] != kParameterForm) return attributes(f, drive, c);
        if (c.dataOut.size() < 2 || c.dataOut[1] > 1) return flash::InvalidField();
        Outcome o = attributes(f, drive, c);
        if (!o.Ok()) return o;
        if (c.dataOut[1] != 0) {
            store->state.parameters.insert(c.dataOut[0]);
        } else {
            store->state.parameters.erase(c.dataOut[0]);
        }
        return store->Save() ? o : flash::MediumError();
    });

    const Handler status = *f.HandlerOf("ffa000");
    f.SetHandler("ffa000", [status, store, split, fixed = config.fixedPasswords](FlashFirmware& f, Drive& drive,
                                                                                 const Command& c) {
        Outcome o = status(f, drive, c);
        if (!o.Ok()) return o;
        const std::uint8_t partition = c.cdb[3];
        const auto put = [&o](std::size_t at, std::uint64_t value) {
            if (o.data.size() < at + 4) return;
            const auto word = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
            PutLittleEndian(std::span(o.data).subspan(at, 4), word);
        };
        if (const auto whole = PartitionSectors(f, drive, split.get(), partition)) put(0, *whole);
        // Word 1: the size the password was set for.
        const auto kept = store->state.passwordSectors.find(partition);
        if (o.data.size() >= 8 && LittleEndian(std::span(o.data).subspan(4, 4)) != 0 &&
            kept != store->state.passwordSectors.end()) {
            put(4, kept->second);
        }
        if (o.data.size() <= kFlagsAt) return o;
        put(kParameterAt, store->state.parameters.count(partition) ? 1u : 0u);
        if (fixed.count(partition)) o.data[kFlagsAt] |= kFixedPassword;
        return o;
    });

    const Handler set = *f.HandlerOf("ffa200");
    f.SetHandler("ffa200", [set, store, split, fixed = config.fixedPasswords](FlashFirmware& f, Drive& drive,
                                                                             const Command& c) {
        const auto sectors = PartitionSectors(f, drive, split.get(), c.cdb[3]);
        if (!sectors || c.dataOut.size() < 4) return set(f, drive, c);
        const std::uint32_t size = LittleEndian(c.dataOut.first(4));
        if (size > *sectors || (size == 0 && fixed.count(c.cdb[3]))) return Refused(1);
        Outcome o = set(f, drive, c);
        return o.Ok() ? Keep(f, drive, *store, split.get(), c.cdb[3], size, c.cdb[6] == kFormatFlag) : o;
    });

    const Handler blocks = *f.HandlerOf("ff4200");
    f.SetHandler("ff4200", [blocks](FlashFirmware& f, Drive& drive, const Command& c) {
        Outcome o = blocks(f, drive, c);
        if (!o.Ok() && o.asc == flash::OutOfRange().asc) o.status = kBeyondEnd;
        return o;
    });

    const Handler remove = *f.HandlerOf("ffa700");
    f.SetHandler("ffa700", [remove, store, split, fixed = config.fixedPasswords](FlashFirmware& f, Drive& drive,
                                                                                const Command& c) {
        if (fixed.count(c.cdb[3])) return Refused(1);
        Outcome o = remove(f, drive, c);
        return o.Ok() ? Keep(f, drive, *store, split.get(), c.cdb[3], 0, false) : o;
    });

    if (!split) return;
    // A refresh keeps a split LUN's parts while the table keeps its size.
    const Handler apply = *f.HandlerOf("ff0001");
    f.SetHandler("ff0001", [apply, split](FlashFirmware& f, Drive& drive, const Command& c) {
        if (!split->Split(f)) return apply(f, drive, c);
        if (f.State().table.Count() == 0 || f.State().table.Size(0) != split->Whole(f)) {
            Outcome o = apply(f, drive, c);
            return o.Ok() ? split->Relayout(f, drive) : o;
        }
        f.State().applied = f.State().table;
        f.Changed();
        return Outcome::Done();
    });
}

}  // namespace emulator::f5104
