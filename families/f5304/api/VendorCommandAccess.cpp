/*
 * Answers from a snapshot of the machine's USB devices and storage LUNs, joined by USB device id.
 */
#include "families/f5304/api/VendorCommandAccess.h"

#include <algorithm>

#include "sdk/commands/CommandContext.h"

namespace f5304 {
namespace {

constexpr std::uint16_t kVendorId = 0x5C2E;

}  // namespace

bool MaySendVendorCommands()
{
    const std::shared_ptr<CommandContext> context = CommandContext::Current();
    if (!context) return false;
    platform::Devices& devices = context->Devices();
    platform::Topology topology;
    if (devices.Topology().Snapshot(topology) != 0) return false;
    // A LUN carries only the id of its USB device, so the vendor is checked on the device that id
    // leads to.
    const auto ours = [&topology](const platform::StorageLun& lun) {
        return std::any_of(topology.devices.begin(), topology.devices.end(), [&lun](const platform::UsbDevice& d) {
            return d.id == lun.usbDeviceId && d.vendorId == kVendorId;
        });
    };
    bool any = false;
    for (const platform::StorageLun& lun : topology.luns) {
        if (!ours(lun)) continue;
        // One refused node decides for the whole process, even if other LUNs would be allowed.
        if (!devices.Access().MaySendVendorCommands(lun.sgNode)) return false;
        any = true;
    }
    // Reached with any false only when no LUN of the vendor was found; the empty node name then
    // asks about the process alone.
    return any || devices.Access().MaySendVendorCommands("");
}

}  // namespace f5304
