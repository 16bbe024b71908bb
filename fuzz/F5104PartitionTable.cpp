// The partition table a 0x5104 drive answers, as its device information and its partition
// functions read it: byte 0 the layout code, byte 1 the U32 flag, then the 65-byte table
// (zero padded).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/PartitionSteps.h"
#include "families/shared/PartitionSizes.h"
#include "fuzz/Require.h"
#include "sdk/services/CUDVDevice_Base.h"

using fuzz::Require;

// The same table bytes go through two readers: first the entry helpers, whatever the layout code,
// then the device information, once the code gives a layout.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    f5104::PartitionTable entries{};
    // The size check above keeps size - 2 from wrapping. Input past the table is dropped, and a
    // short input leaves the zeros set by the initialiser.
    std::copy_n(data + 2, std::min<std::size_t>(size - 2, entries.size()), entries.begin());
    const int cd = f5104::FindEntry(entries, f5104::kCdromType);
    // A negative index means no such entry, and testing it first keeps -1 from being cast to a
    // huge unsigned index.
    Require(cd < 0 || (f5104::HasEntry(entries, static_cast<unsigned>(cd)) &&
                       f5104::EntryAt(entries, static_cast<unsigned>(cd)).type == f5104::kCdromType),
            "the CD-ROM entry is one of the table's, of its type");
    f5104::PartitionTable rebuilt = entries;
    // Starting from a full copy means that bytes outside the entries already match, so a
    // difference can only come from PutEntry.
    for (unsigned i = 0; f5104::HasEntry(entries, i); ++i) f5104::PutEntry(rebuilt, i, f5104::EntryAt(entries, i));
    Require(rebuilt == entries, "an entry written back as read leaves the table as it was");
    LunLayout layout;
    if (CUDVDevice_Base::GetLunLayout(data[0], data[1], &layout.count, &layout.cdrom, &layout.secure,
                                      &layout.publicArea) != 0) {
        // A layout code that is refused gives no unit indexes to apply the table with.
        return 0;
    }
    std::array<std::uint8_t, 65> table{};
    std::copy_n(data + 2, std::min<std::size_t>(size - 2, table.size()), table.begin());
    _TUDVDeviceInfo info{};
    const std::uint32_t result = ApplyPartitionTable(table.data(), data[0], layout, info);
    Require(result == f5104::kDovOk || result == f5104::kDovNotInTable, "a known code");
    if (result != f5104::kDovOk) return 0;
    const DWORD locked = info.iIsCDROMLocked;
    const DWORD cdrom = info.dwCDROMSize;
    Require(locked <= 1, "the lock is a flag");
    // info starts zeroed, so a layout without a CD-ROM unit (negative index) must leave both
    // fields at zero.
    Require(layout.cdrom >= 0 || (cdrom == 0 && locked == 0), "no CD-ROM size without a CD-ROM partition");
    return 0;
}
