#include "emulator/flash/HidHeader.h"

#include <algorithm>
#include <cstring>

#include "emulator/ByteOrder.h"

namespace emulator::flash {
namespace {

constexpr std::size_t kTagAt = 11;
constexpr std::size_t kCdbAt = 17;
constexpr std::size_t kTormSize = kCdbAt + 9;   // CDB bytes 3-11
constexpr std::size_t kPmapSize = kCdbAt + 12;  // the whole CDB

}  // namespace

std::optional<HidHeader> ParseHidHeader(std::span<const std::uint8_t> report)
{
    if (report.size() < kTagAt + 4) return std::nullopt;
    HidHeader h;
    if (std::memcmp(report.data() + kTagAt, "TORM", 4) == 0) {
        if (report.size() < kTormSize) return std::nullopt;
        h.tag = HidTag::kTorm;
        h.cdb[0] = 0xFF;  // implied by the tag
        h.cdb[1] = report[1];
        h.cdb[2] = report[2];
        std::copy_n(report.begin() + kCdbAt, 9, h.cdb.begin() + 3);
    } else if (std::memcmp(report.data() + kTagAt, "PMAP", 4) == 0) {
        if (report.size() < kPmapSize) return std::nullopt;
        h.tag = HidTag::kPmap;
        std::copy_n(report.begin() + kCdbAt, 12, h.cdb.begin());
    } else {
        return std::nullopt;
    }
    h.length = LittleEndian(report.subspan(3, 4));
    h.reports = LittleEndian(report.subspan(7, 4));
    h.direction = report[15];
    return h;
}

const char* TagName(HidTag tag)
{
    return tag == HidTag::kTorm ? "TORM" : "PMAP";
}

}  // namespace emulator::flash
