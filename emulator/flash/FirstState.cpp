#include "emulator/flash/FirstState.h"

#include <algorithm>

#include "emulator/ByteOrder.h"

namespace emulator::flash {
namespace {

constexpr std::uint16_t kU32ControllerId = 0x2230;
constexpr std::uint8_t kU32Kind = 11;

void PutText(Bytes& page, std::size_t at, std::size_t width, const std::string& text, char pad)
{
    for (std::size_t i = 0; i < width; ++i) page[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : pad);
}

// A string descriptor's length byte and type at `at`, its characters one byte each after.
void PutDescriptor(Bytes& page, std::size_t at, const std::string& text, std::size_t max)
{
    const std::size_t n = std::min(text.size(), max);
    page[at] = static_cast<std::uint8_t>(2 + 2 * n);
    page[at + 1] = 3;
    PutText(page, at + 2, n, text, 0);
}

// The serial at 98: characters 0-11 in the low bytes of twelve 16-bit units, 12-23 in
// their high bytes, from 24 on one byte each.
void PutSerial(Bytes& page, const std::string& serial)
{
    const std::size_t n = std::min<std::size_t>(serial.size(), 50);
    page[16] = n > 0 ? 1 : 0;
    page[96] = static_cast<std::uint8_t>(2 + 2 * n);
    page[97] = 3;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = i < 24 ? 98 + i / 12 + 2 * (i % 12) : 98 + i;
        page[at] = static_cast<std::uint8_t>(serial[i]);
    }
}

Bytes IdentityPage(const BankDrive& d)
{
    Bytes page(kPageSize, 0);
    PutLittleEndian(std::span(page).subspan(8, 2), d.vendorId);
    PutLittleEndian(std::span(page).subspan(10, 2), d.productId);
    PutDescriptor(page, 44, d.manufacturer, 24);
    PutDescriptor(page, 70, d.product, 24);
    PutSerial(page, d.serial);
    return page;
}

// The layout code of the LUNs as the drive has them (a CD-ROM LUN first, then disks).
std::uint8_t LayoutOf(const BankDrive& d, CommandSet set)
{
    std::string kinds;
    for (const BankLun& l : d.luns) kinds += l.scsiType == 5 ? 'c' : 'd';
    if (kinds == "cd") return set == CommandSet::kU32 ? 28 : 21;
    if (kinds == "d") return 3;
    if (kinds == "c") return 30;
    if (kinds == "cdd") return 31;
    return 255;
}

}  // namespace

PartitionTable TableOfLuns(const BankDrive& drive, const std::vector<std::uint64_t>& sectors)
{
    PartitionTable t;
    const auto count = static_cast<unsigned>(std::min<std::size_t>(drive.luns.size(), PartitionTable::kEntries));
    t.SetCount(count);
    for (unsigned i = 0; i < count; ++i) {
        const BankLun& l = drive.luns[i];
        const std::uint64_t size = sectors[i] * l.sectorSize / 512;
        t.SetEntry(i, l.scsiType == 5 ? PartitionTable::kCdType : PartitionTable::kDiskType, 0,
                   static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX)));
    }
    return t;
}

FlashState FirstState(const BankDrive& drive, const FlashConfig& config)
{
    FlashState s;
    Bytes page = IdentityPage(drive);
    page[148] = 1;  // firmware 1.0.0 of 2025-01-01
    page[151] = 25;
    page[152] = 1;
    page[153] = 1;
    const BankLun& first = drive.luns.front();
    PutText(page, 156, 16, drive.product, ' ');
    PutText(page, 176, 8, first.vendor, ' ');
    PutText(page, 184, 4, first.revision, ' ');
    if (config.commandSet == CommandSet::kU32) {
        PutBigEndian(std::span(page).subspan(382, 2), kU32ControllerId);
        page[397] = kU32Kind;
    }
    s.pages["default"] = page;
    Bytes info = IdentityPage(drive);
    info[172] = config.layoutCode.value_or(LayoutOf(drive, config.commandSet));
    s.pages["INFO"] = info;
    for (const char* name : {"RD", "IF2F", "IF2R"}) s.pages[name] = Bytes(kPageSize, 0);
    for (const auto& [name, bytes] : config.pages) {
        Bytes& p = s.pages[name];
        p.assign(kPageSize, 0);
        std::copy(bytes.begin(), bytes.end(), p.begin());
    }
    s.memory = config.memory;
    // The status block: byte 0 its address, a hidden area's size big-endian at 16.
    if (!s.memory.count(8)) {
        Bytes block(512, 0);
        block[0] = 8;
        PutBigEndian(std::span(block).subspan(16, 4), static_cast<std::uint32_t>(config.hiddenSectors));
        s.memory[8] = block;
    }
    if (!s.memory.count(12)) {
        Bytes block(512, 0);
        block[0] = 12;
        s.memory[12] = block;
    }
    return s;
}

}  // namespace emulator::flash
