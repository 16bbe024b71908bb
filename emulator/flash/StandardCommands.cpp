// The command rows of the flash firmware, group by group: CDB bytes 0-2, direction and
// the length each command moves.
#include "emulator/ByteOrder.h"
#include "emulator/flash/CommandTable.h"

namespace emulator::flash {
namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kCdBlock = 2048;
constexpr std::size_t kMaxTransfer = std::size_t{64} << 20;  // what one request frame can carry
constexpr std::uint32_t kMaxPages = 64;                       // of a protected transfer

constexpr Direction kIn = Direction::kIn;
constexpr Direction kOut = Direction::kOut;
constexpr Direction kNone = Direction::kNone;

LengthRule Fixed(std::size_t length)
{
    return [length](const Cdb&) { return std::optional<std::size_t>(length); };
}

std::optional<std::size_t> Capped(std::uint64_t length)
{
    return length <= kMaxTransfer ? std::optional<std::size_t>(length) : std::nullopt;
}

// A count field of the CDB times a unit.
LengthRule BigEndianCount(std::size_t at, std::size_t width, std::size_t unit)
{
    return [=](const Cdb& c) { return Capped(std::uint64_t{BigEndian(std::span(c).subspan(at, width))} * unit); };
}

// The FF 05 01 and FF 06 01 forms: one sector, or the count of a sector stream.
std::optional<std::size_t> VendorSectors(const Cdb& c)
{
    const std::uint32_t count = LittleEndian(std::span(c).subspan(8, 4));
    return Capped(std::uint64_t{count == 0 ? 1 : count} * kSector);
}

// A protected transfer of `count` pages at CDB bytes 8-11 (1 to 64) and `extra` units.
LengthRule ProtectedPages(std::size_t extra)
{
    return [extra](const Cdb& c) -> std::optional<std::size_t> {
        const std::uint32_t count = BigEndian(std::span(c).subspan(8, 4));
        if (count == 0 || count > kMaxPages) return std::nullopt;
        return (count + extra) * kSector;
    };
}

Row Make(std::array<std::uint8_t, 3> code, std::array<std::uint8_t, 3> mask, Direction direction, LengthRule length,
         Fit fit)
{
    return Row{code, mask, direction, std::move(length), fit};
}

Row Ff(std::uint8_t sub, std::uint8_t cls, Direction d, LengthRule length, Fit fit = Fit::kExact)
{
    return Make({0xFF, sub, cls}, {0xFF, 0xFF, 0xFF}, d, std::move(length), fit);
}
Row Ff(std::uint8_t sub, std::uint8_t cls, Direction d, std::size_t length)
{
    return Ff(sub, cls, d, Fixed(length));
}
Row G06(std::uint8_t sub, Direction d, LengthRule length, Fit fit = Fit::kExact)
{
    return Make({0x06, sub, 0}, {0xFF, 0xFF, 0}, d, std::move(length), fit);
}
Row G06(std::uint8_t sub, Direction d, std::size_t length)
{
    return G06(sub, d, Fixed(length));
}
Row F3(std::uint8_t op, Direction d, LengthRule length)
{
    return Make({0xF3, 0, op}, {0xFF, 0, 0xFF}, d, std::move(length), Fit::kExact);
}
Row F3(std::uint8_t op, Direction d, std::size_t length)
{
    return F3(op, d, Fixed(length));
}

void Add06Group(CommandTable& t)
{
    t.Add(G06(0x00, kIn, 8));    // vendor information
    t.Add(G06(0x03, kIn, 528));  // page 03
    // Information pages by tag; the "WE" page is 8192 bytes.
    t.Add(G06(0x05, kIn, [](const Cdb& c) { return std::optional<std::size_t>(c[2] == 'W' && c[3] == 'E' ? 8192 : 528); }));
    t.Add(Make({0x06, 0x06, 0x01}, {0xFF, 0xFF, 0xFF}, kOut, Fixed(512), Fit::kExact));   // INFO page write
    t.Add(Make({0x06, 0x06, 0x02}, {0xFF, 0xFF, 0xFF}, kOut, Fixed(1024), Fit::kExact));  // page pair write
    t.Add(G06(0x09, kOut, 512));                                  // firmware parameters
    t.Add(G06(0x0A, kIn, BigEndianCount(7, 2, kSector)));         // hidden-area sectors ("VR")
    t.Add(G06(0x0B, kOut, BigEndianCount(7, 2, kSector)));        // ("VW")
    t.Add(G06(0x0D, kNone, 0));                                   // indicator
    t.Add(G06(0x13, kNone, 0));
    t.Add(G06(0x1D, kNone, 0));                                   // "AW"
    t.Add(G06(0x1F, kOut, Fixed(0), Fit::kAny));                  // the length is the host's
    t.Add(G06(0x35, kNone, 0));                                   // manufacture parameters
    t.Add(G06(0x55, kIn, 2048));
    t.Add(G06(0x56, kIn, 512));                                   // flash information
    t.Add(G06(0xA0, kIn, 8));
    t.Add(G06(0xB0, kIn, 8));
    t.Add(G06(0xB1, kOut, BigEndianCount(7, 2, kSector)));
    t.Add(G06(0xB2, kIn, BigEndianCount(7, 2, kSector)));         // count 0: no data
    t.Add(G06(0xB3, kNone, 0));                                   // controller reset
    t.Add(G06(0xB7, kNone, 0));
    t.Add(G06(0xBF, kNone, 0));
}

void AddFfGroup(CommandTable& t)
{
    // Memory read: the CDB's length (1 to 65536); the host may take fewer bytes.
    t.Add(Ff(0x00, 0x00, kIn, [](const Cdb& c) -> std::optional<std::size_t> {
        const std::uint32_t length = LittleEndian(std::span(c).subspan(5, 4));
        if (length == 0 || length > 65536) return std::nullopt;
        return length;
    }, Fit::kUpTo));
    t.Add(Ff(0x00, 0x01, kNone, 0));    // partition refresh
    t.Add(Ff(0x01, 0x01, kOut, 12));
    t.Add(Ff(0x02, 0x01, kIn, 512));    // last-command record
    t.Add(Ff(0x03, 0x01, kIn, 24));
    t.Add(Ff(0x04, 0x01, kIn, 512));    // information page over HID (5104 form)
    t.Add(Ff(0x05, 0x01, kOut, VendorSectors));
    t.Add(Ff(0x06, 0x01, kIn, VendorSectors));
    t.Add(Ff(0x07, 0x01, kNone, 0));    // sector-range clear
    t.Add(Ff(0x08, 0x01, kIn, 512));
    t.Add(Ff(0x09, 0x01, kOut, 512));   // INFO page write over HID
    t.Add(Ff(0x0A, 0x01, kIn, 512));    // scrambled block
    t.Add(Ff(0x0B, 0x01, kOut, 512));
    t.Add(Ff(0x0D, 0x01, kOut, 512));
    t.Add(Ff(0x0E, 0x01, kOut, 512));
    t.Add(Ff(0x0F, 0x01, kIn, 512));
    t.Add(Ff(0x10, 0x01, kIn, 512));
    t.Add(Ff(0x11, 0x01, kOut, 512));
    t.Add(Ff(0xE2, 0x00, kIn, 64));
    // Frames of a fingerprint processor behind the controller: 512 bytes each, FF 11 02 and
    // FF 13 02 read.
    for (std::uint8_t sub = 0x0F; sub <= 0x18; ++sub) {
        t.Add(Ff(sub, 0x02, sub == 0x11 || sub == 0x13 ? kIn : kOut, 512));
    }
    // Partition size, table, data and attributes; CD-ROM area.
    t.Add(Ff(0x20, 0x00, kIn, 4));
    t.Add(Ff(0x21, 0x00, kIn, [](const Cdb& c) -> std::optional<std::size_t> {
        const std::uint32_t length = LittleEndian(std::span(c).subspan(3, 4));
        if (length == 0 || length > 65536) return std::nullopt;
        return length;
    }));
    t.Add(Ff(0x22, 0x00, kOut, [](const Cdb& c) { return std::optional<std::size_t>(c[4] == 0xBF ? 512 : 65); }));
    t.Add(Ff(0x23, 0x00, kOut, 8));
    t.Add(Ff(0x24, 0x00, kOut, [](const Cdb& c) -> std::optional<std::size_t> {
        const std::uint32_t length = LittleEndian(std::span(c).subspan(3, 4));
        if (length > 8) return std::nullopt;
        return length;
    }));
    t.Add(Ff(0x25, 0x00, kOut, 4));
    t.Add(Ff(0x26, 0x00, kOut, 3));
    t.Add(Ff(0x40, 0x00, kOut, 128));  // CD-ROM lock
    t.Add(Ff(0x41, 0x00, kNone, 0));   // CD-ROM unlock
    t.Add(Ff(0x42, 0x00, kOut, BigEndianCount(8, 4, kCdBlock)));
    // Protected hidden area.
    for (const std::uint8_t sub : {0x60, 0x62, 0x6A}) t.Add(Ff(sub, 0x00, kOut, 512));
    for (const std::uint8_t sub : {0x61, 0x63, 0x6B}) t.Add(Ff(sub, 0x00, kIn, 512));
    for (const std::uint8_t sub : {0x64, 0x65, 0x66, 0x67, 0x69}) t.Add(Ff(sub, 0x00, kNone, 0));
    t.Add(Ff(0x68, 0x00, kIn, 2));
    for (const std::uint8_t sub : {0x6C, 0x6D, 0x6E}) t.Add(Ff(sub, 0x00, kOut, 16));
    // Key exchange and session blocks.
    for (const std::uint8_t sub : {0x80, 0x89, 0x8B}) t.Add(Ff(sub, 0x00, kNone, 0));
    t.Add(Ff(0x81, 0x00, kIn, 128));
    t.Add(Ff(0x82, 0x00, kOut, 128));
    for (const std::uint8_t sub : {0x83, 0x86, 0x87}) t.Add(Ff(sub, 0x00, kOut, 64));
    for (const std::uint8_t sub : {0x84, 0x85, 0x88}) t.Add(Ff(sub, 0x00, kIn, 64));
    t.Add(Ff(0x8A, 0x00, kIn, 8));
    t.Add(Ff(0x8F, 0x00, kOut, [](const Cdb& c) -> std::optional<std::size_t> {
        switch (c[3]) {
        case 0x00:
        case 0x02: return 64;
        case 0x01: return 128;
        case 0x03: return 0;
        default: return std::nullopt;
        }
    }));
    // Partition passwords; the status block is 16 or 32 bytes, as the host asks.
    t.Add(Ff(0xA0, 0x00, kIn, Fixed(32), Fit::kUpTo));
    t.Add(Ff(0xA1, 0x00, kIn, 4));
    t.Add(Ff(0xA2, 0x00, kOut, Fixed(0), Fit::kAny));  // 20 or 36 bytes, by the password form
    t.Add(Ff(0xA3, 0x00, kIn, 4));
    t.Add(Ff(0xA4, 0x00, kOut, 16));
    t.Add(Ff(0xA5, 0x00, kNone, 0));
    t.Add(Ff(0xA6, 0x00, kOut, 32));
    t.Add(Ff(0xA7, 0x00, kOut, 16));
    t.Add(Ff(0xA8, 0x00, kOut, 32));
    t.Add(Ff(0xAA, 0x00, kNone, 0));
    // Class-4 blocks; sub-command 08 reads or writes.
    for (const std::uint8_t sub : {0x00, 0x03, 0x08, 0x09}) t.Add(Ff(sub, 0x04, kIn, 512));
    for (const std::uint8_t sub : {0x01, 0x02, 0x04, 0x05, 0x06, 0x08}) t.Add(Ff(sub, 0x04, kOut, 512));
    t.Add(Ff(0x07, 0x04, kNone, 0));
}

void AddF3Group(CommandTable& t)
{
    // Plain commands.
    t.Add(F3(0x00, kIn, 512));  // secure status
    for (const std::uint8_t op : {0x01, 0x03, 0x05}) t.Add(F3(op, kIn, 512));   // session set-up
    for (const std::uint8_t op : {0x02, 0x04, 0x06}) t.Add(F3(op, kOut, 512));  // and release (06)
    t.Add(F3(0x07, kIn, 512));  // reply of the last protected command
    t.Add(F3(0x80, kIn, 512));  // session status
    t.Add(F3(0x82, kIn, 512));  // information page
    t.Add(F3(0x34, kIn, 512));
    t.Add(F3(0x35, kOut, 512));
    t.Add(F3(0x36, kIn, 512));
    t.Add(F3(0x42, kOut, BigEndianCount(8, 4, kCdBlock)));  // CD-ROM blocks
    // Protected commands: writes of (pages + 1) units, reads of one unit or (pages + 2).
    t.Add(F3(0x11, kOut, ProtectedPages(1)));
    t.Add(F3(0x41, kOut, ProtectedPages(1)));
    t.Add(F3(0x12, kIn, ProtectedPages(2)));
    for (const std::uint8_t op : {0x10, 0x54}) t.Add(F3(op, kIn, 512));
    for (const std::uint8_t op : {0x13, 0x14, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x20, 0x21, 0x22, 0x23, 0x32, 0x40,
                                  0x43, 0x44, 0x45, 0x53, 0x81, 0x83}) {
        t.Add(F3(op, kOut, 512));
    }
}

}  // namespace

CommandTable StandardCommands()
{
    CommandTable table;
    Add06Group(table);
    AddFfGroup(table);
    AddF3Group(table);
    return table;
}

}  // namespace emulator::flash
