#include "emulator/f5104/PasswordGuards.h"

#include "emulator/Drive.h"
#include "emulator/flash/Areas.h"
#include "emulator/flash/services/ServiceOutcomes.h"

namespace emulator::f5104 {
namespace {

using flash::Command;
using flash::FlashFirmware;
using flash::Handler;
using flash::Outcome;

constexpr std::uint16_t kRawRead = 0x0106, kRawWrite = 0x0105;
constexpr std::uint16_t kLocked = 4, kBeyondEnd = 8;
constexpr std::uint8_t kRead10 = 0x28, kWrite10 = 0x2A;

bool Locked(FlashFirmware& f, const flash::ServiceStore& store, std::uint8_t partition)
{
    const auto it = store.state.partitions.find(partition);
    return it != store.state.partitions.end() && it->second.password && !f.LoggedIn().count(partition);
}

Handler Guarded(Handler core, std::shared_ptr<const flash::ServiceStore> store, std::uint16_t sub, bool areaAt3)
{
    return [core = std::move(core), store = std::move(store), sub, areaAt3](FlashFirmware& f, Drive& drive,
                                                                             const Command& c) {
        if (areaAt3 && c.cdb[3] != flash::kHiddenArea) return core(f, drive, c);
        Outcome o = Locked(f, *store, flash::kHiddenArea) ? flash::RefusedWith(flash::InvalidField(), kLocked)
                                                          : core(f, drive, c);
        if (!o.Ok() && o.asc == flash::OutOfRange().asc) o.status = kBeyondEnd;
        o.subCommand = sub;
        return o;
    };
}

}  // namespace

void RegisterRawAreaGuard(FlashFirmware& f, const std::shared_ptr<const flash::ServiceStore>& store)
{
    const std::tuple<const char*, std::uint16_t, bool> rows[] = {
        {"060a", kRawRead, false}, {"060b", kRawWrite, false}, {"ff0601", kRawRead, true}, {"ff0501", kRawWrite, true}};
    for (const auto& [row, sub, areaAt3] : rows) f.SetHandler(row, Guarded(*f.HandlerOf(row), store, sub, areaAt3));
}

std::optional<ScsiReply> LockedLunRefusal(FlashFirmware& f, const flash::ServiceStore& store, Drive& drive,
                                          const ScsiRequest& request)
{
    const std::uint8_t opcode = request.cdb.empty() ? 0 : request.cdb[0];
    if (opcode != kRead10 && opcode != kWrite10) return std::nullopt;
    if (request.lun >= drive.LunCount() || drive.LunConfig(request.lun).scsiType == 5) return std::nullopt;
    if (!Locked(f, store, static_cast<std::uint8_t>(request.lun))) return std::nullopt;
    return ScsiReply::CheckCondition(0x07, 0x74, 0x71);
}

}  // namespace emulator::f5104
