/*
 * Converts between a flat byte buffer and fixed-size reports whose byte 0 is the report ID.
 * ReportsFor is the ceiling division that the sector functions build on, and UnpackSectorReports
 * cuts the report list into one group per sector and hands each to UnpackReports. No state is kept
 * between calls.
 */
#include "sdk/commands/HidReports.h"

#include <algorithm>

std::uint32_t ReportsFor(std::uint32_t length, std::uint32_t payload)
{
    if (payload == 0) return 0;
    // The sum is taken in 64 bits because length + payload - 1 can pass 32 bits. 512 bytes at a
    // payload of 64 give 575 / 64 = 8.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(length) + payload - 1) / payload);
}

std::uint32_t SectorStreamReports(std::uint32_t length, std::uint32_t payload)
{
    // Each sector starts in a fresh report, so 1024 bytes at a payload of 100 take 2 * 6 = 12
    // reports, where packed data would take 11.
    return ReportsFor(length, kSectorSize) * ReportsFor(kSectorSize, payload);
}

std::vector<std::vector<std::uint8_t>> PackReports(std::span<const std::uint8_t> data, std::uint32_t reportLength)
{
    std::vector<std::vector<std::uint8_t>> reports;
    // reportLength must be at least 2: with a payload of 0 the loop below would not advance.
    const std::size_t payload = reportLength - 1;
    for (std::size_t at = 0; at < data.size(); at += payload) {
        // The zero fill supplies both the report ID and the padding of a short last report.
        std::vector<std::uint8_t>& report = reports.emplace_back(reportLength, 0);
        const std::size_t n = std::min(payload, data.size() - at);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, report.begin() + 1);
    }
    return reports;
}

void UnpackReports(const std::vector<std::vector<std::uint8_t>>& reports, std::span<std::uint8_t> out)
{
    std::size_t at = 0;
    for (const std::vector<std::uint8_t>& report : reports) {
        // A report without payload ends the copy, and the rest of out keeps its old bytes.
        if (at == out.size() || report.size() < 2) break;
        const std::size_t n = std::min(report.size() - 1, out.size() - at);
        std::copy_n(report.begin() + 1, n, out.begin() + static_cast<std::ptrdiff_t>(at));
        at += n;
    }
}

void UnpackSectorReports(const std::vector<std::vector<std::uint8_t>>& reports, std::uint32_t payload,
                         std::span<std::uint8_t> out)
{
    const std::uint32_t perSector = ReportsFor(kSectorSize, payload);
    for (std::size_t sector = 0; sector * kSectorSize < out.size(); ++sector) {
        const std::size_t first = sector * perSector;
        if (first >= reports.size()) break;
        // The last sector may be partial: an out of 700 bytes takes 512, then 188.
        const std::size_t sectorBytes = std::min<std::size_t>(kSectorSize, out.size() - sector * kSectorSize);
        const std::vector<std::vector<std::uint8_t>> group(
            reports.begin() + static_cast<std::ptrdiff_t>(first),
            reports.begin() + static_cast<std::ptrdiff_t>(std::min(reports.size(), first + perSector)));
        UnpackReports(group, out.subspan(sector * kSectorSize, sectorBytes));
    }
}
