// Status reads and the scrambled block: FF 00 00 reads a memory block (address LE16 at
// 3-4, length LE32 at 5-8, 0xA2 at 10), FF 02 01 the last-command record (status and
// sub-command, LE16 each), FF A0 00 <partition> the password status (LE32 size in
// sectors, password set, logged in, 0; 0xFF the hidden area), FF 0B 01 / FF 0A 01 the
// scrambled block.
#include <algorithm>

#include "emulator/ByteOrder.h"
#include "emulator/Drive.h"
#include "emulator/flash/Crypto.h"
#include "emulator/flash/CoreHandlers.h"
#include "emulator/flash/FlashFirmware.h"

namespace emulator::flash {
namespace {

constexpr std::uint8_t kMemoryMark = 0xA2;
constexpr std::uint8_t kHiddenPartition = 0xFF;

Outcome ReadMemory(FlashFirmware& f, Drive&, const Command& c)
{
    if (c.cdb[10] != kMemoryMark) return InvalidField();
    const auto address = static_cast<std::uint16_t>(LittleEndian(std::span(c.cdb).subspan(3, 2)));
    const auto it = f.State().memory.find(address);
    Bytes data = it != f.State().memory.end() ? it->second : Bytes{};
    data.resize(c.length, 0);
    return Outcome::Done(std::move(data));
}

Outcome LastCommand(FlashFirmware& f, Drive&, const Command&)
{
    Bytes data(512, 0);
    PutLittleEndian(std::span(data).first(2), f.State().lastStatus);
    PutLittleEndian(std::span(data).subspan(2, 2), f.State().lastSubCommand);
    return Outcome::Done(std::move(data));
}

Outcome PasswordStatus(FlashFirmware& f, Drive& drive, const Command& c)
{
    const std::uint8_t partition = c.cdb[3];
    std::uint64_t sectors = 0;
    if (partition == kHiddenPartition) {
        sectors = f.Hidden().Sectors();
    } else if (partition < drive.LunCount()) {
        sectors = drive.Lun(partition).Sectors() * drive.Lun(partition).SectorSize() / 512;
    } else {
        return InvalidField();
    }
    Bytes data(32, 0);
    PutLittleEndian(std::span(data).first(4), static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, UINT32_MAX)));
    PutLittleEndian(std::span(data).subspan(4, 4), f.State().passwordSet.count(partition) ? 1 : 0);
    PutLittleEndian(std::span(data).subspan(8, 4), f.LoggedIn().count(partition) ? 1 : 0);
    data.resize(c.length);
    return Outcome::Done(std::move(data));
}

Outcome ReadScrambled(FlashFirmware& f, Drive&, const Command&)
{
    Bytes block(512, 0);
    std::copy(f.State().scrambled.begin(), f.State().scrambled.end(), block.begin());
    std::uint8_t seed = 0;
    RandomBytes(std::span(&seed, 1));
    f.SectorScrambler().Encode(std::span<std::uint8_t, 512>(block.data(), 512), seed);
    return Outcome::Done(std::move(block));
}

Outcome WriteScrambled(FlashFirmware& f, Drive&, const Command& c)
{
    Bytes block(c.dataOut.begin(), c.dataOut.end());
    if (!f.SectorScrambler().Decode(std::span<std::uint8_t, 512>(block.data(), 512))) return InvalidField();
    block.resize(Scrambler::kData);
    f.State().scrambled = std::move(block);
    f.Changed();
    return Outcome::Done();
}

}  // namespace

void RegisterStatusHandlers(FlashFirmware& f)
{
    f.SetHandler("ff0000", ReadMemory);
    f.SetHandler("ff0201", LastCommand);
    f.SetHandler("ffa000", PasswordStatus);
    f.SetHandler("ff0a01", ReadScrambled);
    f.SetHandler("ff0b01", WriteScrambled);
}

}  // namespace emulator::flash
