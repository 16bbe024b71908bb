/*
 * Opens a HID interface by its node. The topology supplies the interface's ids and report lengths,
 * the ids decide whether it may be opened, and the emulator then gives a handle that the returned
 * device closes when destroyed.
 */
#include "platform/emulated/EmulatedHid.h"

#include "platform/WinError.h"
#include "platform/emulated/EmulatedHidDevice.h"
#include "platform/emulated/WireFields.h"

namespace platform::emulated {

std::unique_ptr<HidDevice> EmulatedHidDevices::Open(const std::string& node, int* error)
{
    const auto fail = [&](int code) {
        if (error) *error = code;
        return nullptr;
    };
    int code = 0;
    const std::optional<HidInterface> hid = topology_.HidOf(node, &code);
    if (!hid) return fail(code);
    // Checked before hid.open, so a refusal leaves no handle behind in the emulator.
    if (!MayReceiveVendorCommands(hid->vendorId, hid->productId)) return fail(kErrorAccessDenied);

    const Message reply = connection_.Call({{"op", "hid.open"}, {"node", node}});
    if (code = CodeOf(reply); code != 0) return fail(code);
    // Code 0 without a handle is still a failure: later calls could not name the device.
    const auto handle = UintField(reply, "handle", UINT64_MAX);
    if (!handle) return fail(kErrorGenFailure);
    // The lengths are the snapshot's, which were checked.
    const HidCaps caps{hid->inputReportLength, hid->outputReportLength, hid->featureReportLength, hid->usagePage,
                       hid->usage};
    return std::make_unique<EmulatedHidDevice>(connection_, *handle, caps,
                                               HidAttributes{hid->vendorId, hid->productId, hid->serial});
}

}  // namespace platform::emulated
