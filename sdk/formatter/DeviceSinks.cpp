/*
 * Turns a plan's writes and clears into device commands, each sink using its own pair of commands.
 * The device's code comes back as an int, so the plan's writer can stop at the first failure.
 */
#include "sdk/formatter/DeviceSinks.h"

#include "sdk/formatter/SectorPlan.h"
#include "sdk/services/CUDVDevice_U32.h"

namespace formatter {
namespace {

constexpr std::uint8_t kOneSectorPerCommand = 1;

}  // namespace

int VendorSink::WriteSectors(std::uint32_t first, std::uint32_t count, const std::uint8_t* data)
{
    return static_cast<int>(device_.WriteSectorsVendor(first, count, data, area_, kOneSectorPerCommand));
}

int VendorSink::ClearSectors(std::uint32_t first, std::uint32_t count)
{
    return static_cast<int>(device_.SectorRangeCommand(first, count, area_, 0));
}

int SecureSink::WriteSectors(std::uint32_t first, std::uint32_t count, const std::uint8_t* data)
{
    // The call takes the data length in bytes beside the sector count, so both derive from count.
    return static_cast<int>(device_.WriteDomainSectors(session_, first, count, data, count * kSectorBytes, accessUnit_));
}

int SecureSink::ClearSectors(std::uint32_t first, std::uint32_t count)
{
    return static_cast<int>(device_.ClearHiddenArea(session_, first, count, domainUnit_));
}

}  // namespace formatter
