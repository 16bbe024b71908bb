/*
 * Keeps one list of USB ID pairs for the whole process and tests devices against it. Setting
 * replaces the list and testing reads it under the same mutex, so a test never sees a half-built
 * list.
 */
#include "sdk/commands/VidPidFilter.h"

#include <mutex>
#include <vector>

#include "sdk/commands/DiscoveredDevices.h"

namespace {

std::mutex filterMutex;
std::vector<UsbIdPair> filter;

}  // namespace

std::uint32_t SetVidPidFilter(const std::uint32_t* vendorIds, const std::uint32_t* productIds, std::uint32_t count)
{
    // A count of 0 may come with null arrays; it empties the filter, which then admits any device
    // with a non-zero ID.
    if (count > kMaxFilterEntries || (count != 0 && (vendorIds == nullptr || productIds == nullptr))) return 1;
    std::lock_guard lock(filterMutex);
    filter.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        filter.push_back({static_cast<std::uint16_t>(productIds[i]), static_cast<std::uint16_t>(vendorIds[i])});
    }
    return 0;
}

bool VidPidFilterAdmits(std::uint16_t vendorId, std::uint16_t productId)
{
    if (vendorId == 0 && productId == 0) return false;
    std::lock_guard lock(filterMutex);
    if (filter.empty()) return true;
    for (const UsbIdPair& entry : filter) {
        if (entry.vendorId != vendorId) continue;
        // This works one way only: an entry of 0xE111 does not admit 0x3111.
        const auto otherMode = static_cast<std::uint16_t>(0xE000 | (entry.productId & 0x0FFF));
        if (entry.productId == productId || otherMode == productId) return true;
    }
    return false;
}
