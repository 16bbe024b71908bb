// Area sectors: FF 05 01 / FF 06 01 <area> LBA LE32 (one sector, or a stream of the count
// at 8-11), 06 0B / 06 0A the hidden store (LBA BE32, count BE16, "VW"/"VR" at 9-10),
// FF 07 01 <area> clears a sector range, FF 42 00 and F3 00 42 <area> write 2048-byte
// blocks (first and count BE32).
#include "emulator/ByteOrder.h"
#include "emulator/flash/Areas.h"
#include "emulator/flash/CoreHandlers.h"
#include "emulator/flash/FlashFirmware.h"

namespace emulator::flash {
namespace {

constexpr std::uint64_t kBlockSectors = 4;  // a 2048-byte block

std::uint32_t Le32(const Cdb& c, std::size_t at)
{
    return LittleEndian(std::span(c).subspan(at, 4));
}

std::uint32_t Be32(const Cdb& c, std::size_t at)
{
    return BigEndian(std::span(c).subspan(at, 4));
}

bool Marked(const Cdb& c, char second)
{
    return c[9] == 'V' && c[10] == static_cast<std::uint8_t>(second);
}

Outcome WriteBlocks(FlashFirmware& f, Drive& drive, const Command& c)
{
    return WriteArea(f, drive, c.cdb[3], std::uint64_t{Be32(c.cdb, 4)} * kBlockSectors, c.dataOut);
}

}  // namespace

void RegisterSectorHandlers(FlashFirmware& f)
{
    f.SetHandler("ff0501", [](FlashFirmware& f, Drive& drive, const Command& c) {
        return WriteArea(f, drive, c.cdb[3], Le32(c.cdb, 4), c.dataOut);
    });
    f.SetHandler("ff0601", [](FlashFirmware& f, Drive& drive, const Command& c) {
        Bytes data(c.length);
        Outcome o = ReadArea(f, drive, c.cdb[3], Le32(c.cdb, 4), data);
        if (o.Ok()) o.data = std::move(data);
        return o;
    });
    f.SetHandler("060a", [](FlashFirmware& f, Drive& drive, const Command& c) {
        if (!Marked(c.cdb, 'R')) return InvalidField();
        Bytes data(c.length);
        Outcome o = ReadArea(f, drive, kHiddenArea, Be32(c.cdb, 2), data);
        if (o.Ok()) o.data = std::move(data);
        return o;
    });
    f.SetHandler("060b", [](FlashFirmware& f, Drive& drive, const Command& c) {
        if (!Marked(c.cdb, 'W')) return InvalidField();
        return WriteArea(f, drive, kHiddenArea, Be32(c.cdb, 2), c.dataOut);
    });
    f.SetHandler("ff0701", [](FlashFirmware& f, Drive& drive, const Command& c) {
        return ClearArea(f, drive, c.cdb[3], Le32(c.cdb, 4), Le32(c.cdb, 8));
    });
    f.SetHandler("ff4200", WriteBlocks);
    f.SetHandler("f342", WriteBlocks);
}

}  // namespace emulator::flash
