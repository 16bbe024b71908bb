/*
 * Works out how many reserved sectors make a chosen data cluster of a FAT32 volume start on the
 * drive's alignment unit. The device method reads the pages and hands them to Fat32ReservedCount,
 * which takes the unit from the "RD" page and the cluster from the controller and firmware bytes.
 * That calculation sends no commands itself, so it depends only on the pages and sizes passed in.
 */
#include "families/f5304/api/Fat32ReservedCount.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "families/f5304/api/CUDVDevice_FPD.h"
#include "sdk/crypto/ByteOrder.h"
#include "sdk/formatter/DevicePages.h"
#include "sdk/formatter/RdAlignmentUnit.h"
#include "sdk/formatter/RoundUp.h"

namespace f5304 {
namespace {

constexpr std::uint32_t kDefaultUnit = 8192;
constexpr std::size_t kControllerId = 382;  // big-endian
constexpr std::size_t kFirmwareByte = 150;
constexpr std::size_t kFirmwareRevision = 148;

bool OneOf(std::uint32_t value, std::initializer_list<std::uint32_t> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Which cluster after cluster 2 must start on the unit.
std::uint32_t AlignedCluster(const ReservedCountPages& pages)
{
    const std::uint8_t* page = pages.untagged;
    const std::uint32_t id = (std::uint32_t{page[kControllerId]} << 8) | page[kControllerId + 1];
    const std::uint32_t b150 = page[kFirmwareByte];
    // Must come before the test below, which also matches 0x2309 with 0x5D and would give 6.
    if (id == 0x2309 && b150 == 0x5D && page[kFirmwareRevision] == 5 && pages.geometry[1] == 0x2C) return 8;
    const bool six = (id == 0x2309 && OneOf(b150, {0x5D, 0x1D, 0x55, 0x53})) ||
                     (OneOf(id, {0x2308, 0x2307, 0x2268, 0x2269, 0x2270}) && OneOf(b150, {0x1D, 0x5D, 0x55})) ||
                     (id == 0x2307 && OneOf(b150, {0x50, 0x5B})) || (id == 0x2303 && b150 == 0x10);
    return six ? 6 : 1;
}

}  // namespace

std::uint32_t FpdRdAlignmentUnit(const std::uint8_t* page, std::size_t size)
{
    if (page[0] == 0xB5) return formatter::RdAlignmentUnit(page, size);
    auto unit = static_cast<std::uint32_t>(GetLE(page + 4, 2));
    // With 0x2000 at 4 and 1 at 0xC1, the unit is 0x12000, or 73728 sectors.
    if (page[0xC0] == 0xAA) unit |= static_cast<std::uint32_t>(GetLE(page + 0xC1, 2)) << 16;
    return unit;
}

std::uint32_t Fat32ReservedCount(const ReservedCountPages& pages, std::uint32_t fatSectors, std::uint32_t hiddenSectors,
                                 std::uint32_t clusterSectors)
{
    std::uint32_t unit = FpdRdAlignmentUnit(pages.rd, pages.rdSize);
    if (unit == 0) unit = kDefaultUnit;
    // Two FAT copies precede the data, and the 64-bit sum keeps large inputs from wrapping. With
    // unit 8192, hidden 2048, FATs of 1000, clusters of 64 and cluster 3 aligned, start is 4112
    // and the count 4080.
    const std::uint64_t start = std::uint64_t{hiddenSectors} + 2 * std::uint64_t{fatSectors} +
                                std::uint64_t{AlignedCluster(pages)} * clusterSectors;
    return static_cast<std::uint32_t>(formatter::RoundUp(start, unit) - start);
}

std::uint32_t CUDVDevice_FPD::GetFat32ReservedCount(std::uint32_t fatSectors, std::uint32_t hiddenSectors,
                                                    std::uint32_t clusterSectors) const
{
    std::array<std::uint8_t, kPageSize> rd{};
    std::array<std::uint8_t, kPageSize> untagged{};
    // 0 is also the count for a start already on the unit, so the result alone does not show a
    // failed read.
    if (ReadInfoPage("RD", rd.data()) != 0 || ReadInfoPage(nullptr, untagged.data()) != 0) return 0;
    // The geometry page only refines the choice; an unread one stays zero.
    std::array<std::uint8_t, 512> geometry{};
    const std::uint8_t query[12] = {0x06, 0x56};
    // Zeroing drops a partly filled answer; byte 1 is then not 0x2C, so a drive that would get 8
    // gets 6.
    if (SendRawCdb(query, kDataIn, geometry.data(), geometry.size(), 10) != 0) geometry.fill(0);
    const ReservedCountPages pages{rd.data(), formatter::RdPageBytes(*this), untagged.data(), geometry.data()};
    return Fat32ReservedCount(pages, fatSectors, hiddenSectors, clusterSectors);
}

}  // namespace f5304
