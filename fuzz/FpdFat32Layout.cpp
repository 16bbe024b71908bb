// The fingerprint drive's FAT32 layout from its pages, as ReformatVolume reads them: the
// total sector count (four bytes), then the "RD" page (528 bytes), the untagged page (528)
// and the geometry page (512), zeros past the input's end. The reserved count lies below the unit; a layout that is made holds
// both boot copies, fits BPB_RsvdSecCnt and stays within the target.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "families/f5304/api/Fat32ReservedCount.h"
#include "families/f5304/api/FpdFat32Layout.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"

using fuzz::Require;

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> Page(std::span<const std::uint8_t>& rest)
{
    std::array<std::uint8_t, N> page{};
    const std::size_t n = std::min(rest.size(), N);
    std::copy_n(rest.begin(), n, page.begin());
    rest = rest.subspan(n);
    return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    std::uint32_t total = 0;
    for (int i = 0; i < 4; ++i) total |= std::uint32_t{input.Byte()} << (8 * i);
    std::span<const std::uint8_t> rest = input.Rest();
    const auto rd = Page<528>(rest);
    const auto untagged = Page<528>(rest);
    const auto geometry = Page<512>(rest);
    const f5304::ReservedCountPages pages{rd.data(), rd.size(), untagged.data(), geometry.data()};

    std::uint32_t unit = f5304::FpdRdAlignmentUnit(rd.data(), rd.size());
    const auto rule = [&](std::uint32_t fat, std::uint32_t hidden, std::uint32_t spc) {
        const std::uint32_t reserved = f5304::Fat32ReservedCount(pages, fat, hidden, spc);
        Require(reserved < (unit != 0 ? unit : 8192u), "the reserved count lies below the unit");
        return reserved;
    };
    const auto f = f5304::LayOutFpdFat32(total, unit, untagged[280], rule);
    if (!f) return 0;
    Require(f->reservedSectors >= 16 && f->reservedSectors <= 65535, "the reserved count holds the boot copies");
    Require(std::uint64_t{f->hiddenSectors} + f->partSectors == total, "the partition ends at the target's end");
    Require(f->dataStart < total && f->clusterCount >= 65525, "a FAT32 data area inside the target");
    return 0;
}
