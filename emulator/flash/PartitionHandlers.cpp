// The partition table: FF 21 00 reads it, FF 22 00 stores a new one (65 bytes, or a
// scrambled 512-byte block when byte 4 is 0xBF), FF 00 01 applies the stored table to
// the LUNs (a LUN whose size changes starts again zeroed, and its medium changes), FF 26
// sets a partition's attributes (byte 4 = 0; bit 0 write protection) or takes the 'S'
// and 'P' forms.
#include "emulator/ByteOrder.h"
#include "emulator/Drive.h"
#include "emulator/flash/CoreHandlers.h"
#include "emulator/flash/FlashFirmware.h"

namespace emulator::flash {
namespace {

constexpr std::uint8_t kScrambledForm = 0xBF;
constexpr std::uint8_t kAttributesForm = 0x00, kStateForm = 'S', kParameterForm = 'P';

Outcome ReadTable(FlashFirmware& f, Drive&, const Command& c)
{
    Bytes data(f.State().table.Bytes().begin(), f.State().table.Bytes().end());
    // Pads the 65 table bytes with zeros, or cuts them, to the command's length.
    data.resize(c.length, 0);
    return Outcome::Done(std::move(data));
}

Outcome WriteTable(FlashFirmware& f, Drive& drive, const Command& c)
{
    // A copy, because Decode unscrambles in place; the table is then taken from its first 65 bytes
    // in either form.
    Bytes block(c.dataOut.begin(), c.dataOut.end());
    if (c.cdb[4] == kScrambledForm && !f.SectorScrambler().Decode(std::span<std::uint8_t, 512>(block.data(), 512))) {
        return InvalidField();
    }
    const auto table = PartitionTable::From(block);
    // The count is checked before the index loop, since a count byte of 255 would make Index read
    // beyond the 65 bytes.
    if (!table || table->Count() > PartitionTable::kEntries) return InvalidField();
    for (unsigned i = 0; i < table->Count(); ++i) {
        if (table->Index(i) != i) return InvalidField();
    }
    return f.TakeTable(drive, *table);
}

// The LUNs are resized before applied is set, so a failed resize leaves applied as it was; a
// repeat passes over LUNs that already have their new size.
Outcome ApplyTable(FlashFirmware& f, Drive& drive, const Command&)
{
    const PartitionTable& t = f.State().table;
    for (unsigned i = 0; i < t.Count() && i < drive.LunCount(); ++i) {
        LunStore& lun = drive.Lun(i);
        // Table sizes are in 512-byte units: 8192 of them make 2048 sectors on a LUN with
        // 2048-byte sectors.
        const std::uint64_t sectors = std::uint64_t{t.Size(i)} * 512 / lun.SectorSize();
        if (sectors == lun.Sectors()) continue;
        if (!lun.Resize(sectors, true)) return MediumError();
        drive.NoticeMediaChange(i);
    }
    f.State().applied = t;
    f.Changed();
    return Outcome::Done();
}

Outcome SetAttributes(FlashFirmware& f, Drive&, const Command& c)
{
    const std::uint8_t partition = c.dataOut[0];
    // Checked against the table in force, not the stored one, which may still wait for FF 00 01.
    if (partition >= f.State().applied.Count()) return InvalidField();
    switch (c.cdb[4]) {
    case kAttributesForm: {
        const auto attributes = static_cast<std::uint16_t>(LittleEndian(c.dataOut.subspan(1, 2)));
        // Both tables change, or the next FF 00 01 would bring back the old attributes from the
        // stored table.
        f.State().table.SetAttributes(partition, attributes);
        f.State().applied.SetAttributes(partition, attributes);
        f.Changed();
        return Outcome::Done();
    }
    case kStateForm:
    case kParameterForm: return Outcome::Done();  // the firmware's own bookkeeping
    default: return InvalidField();
    }
}

}  // namespace

void RegisterPartitionHandlers(FlashFirmware& f)
{
    f.SetHandler("ff2100", ReadTable);
    f.SetHandler("ff2200", WriteTable);
    f.SetHandler("ff0001", ApplyTable);
    f.SetHandler("ff2600", SetAttributes);
}

Outcome FlashFirmware::CheckTable(Drive& drive, const PartitionTable& t) const
{
    // Equality with the LUN count, capped at 8, also makes each i below a valid LUN.
    if (t.Count() != std::min<std::size_t>(drive.LunCount(), PartitionTable::kEntries)) return InvalidField();
    std::uint64_t total = 0;
    for (unsigned i = 0; i < t.Count(); ++i) {
        const bool cd = drive.LunConfig(i).scsiType == 5;
        const std::uint64_t bytes = std::uint64_t{t.Size(i)} * 512;
        // With 2048-byte sectors a size of 6 (3072 bytes) is refused, while 8 makes two sectors.
        if (t.Type(i) != (cd ? PartitionTable::kCdType : PartitionTable::kDiskType) || bytes == 0 ||
            bytes % drive.Lun(i).SectorSize() != 0) {
            return InvalidField();
        }
        total += t.Size(i);
    }
    return total <= state_.flashSectors ? Outcome::Done() : InvalidField();
}

// A tableRule_ replaces the built-in check altogether; without one, only the kFf03 command set
// takes tables. The table is stored only when the outcome is Ok, and ApplyTable brings it into
// force later.
Outcome FlashFirmware::TakeTable(Drive& drive, const PartitionTable& table)
{
    Outcome o = tableRule_                                ? tableRule_(*this, drive, table)
                : config_.commandSet == CommandSet::kFf03 ? CheckTable(drive, table)
                                                          : InvalidField();
    if (!o.Ok()) return o;
    state_.table = table;
    changed_ = true;
    return o;
}

}  // namespace emulator::flash
