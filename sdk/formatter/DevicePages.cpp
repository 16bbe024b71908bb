/*
 * Reads information pages into zeroed buffers and takes the alignment unit from the "RD" page,
 * with a failed read showing as zeros rather than as a code.
 */
#include "sdk/formatter/DevicePages.h"

#include "sdk/formatter/RdAlignmentUnit.h"

namespace formatter {

DevicePage ReadDevicePage(const CUDVDevice_Base& device, const char* tag)
{
    DevicePage page{};
    // The refill drops whatever a failed read left in the buffer.
    if (device.ReadInfoPage(tag, page.data()) != 0) page.fill(0);
    return page;
}

std::size_t RdPageBytes(const CUDVDevice_Base& device)
{
    return device.GetKind() == kTargetHidPath ? 512 : CUDVDevice_Base::kPageSize;
}

std::uint32_t ReadRdAlignmentUnit(const CUDVDevice_Base& device)
{
    return RdAlignmentUnit(ReadDevicePage(device, "RD").data(), RdPageBytes(device));
}

}  // namespace formatter
