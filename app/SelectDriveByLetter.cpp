/*
 * Looks for a drive letter in the wrapper's device list and activates the device that holds it.
 * Failed statuses for the list or the activation are logged, while an absent list or an unmatched
 * letter returns false without a log line.
 */
#include "app/SelectDriveByLetter.h"

#include <memory>

#include "app/LoaderLog.h"

namespace tolvane {
namespace {

struct ReleaseList {
    void operator()(IDeviceList* list) const { list->Release(); }
};
using DeviceListPtr = std::unique_ptr<IDeviceList, ReleaseList>;

bool HoldsLetter(IUsbDev& device, char letter)
{
    for (unsigned int i = 0; i < device.GetLetterCount(); ++i) {
        if (device.GetLetter(i) == letter) return true;
    }
    return false;
}

}  // namespace

bool IsOk(const IDWStatusPtr& status)
{
    return !status || status->IsOk();
}

bool SelectDriveByLetter(IDeviceWrapper& wrapper, char driveLetter)
{
    IDeviceList* raw = nullptr;
    const IDWStatusPtr listed = wrapper.GetDeviceList(&raw);
    // Takes ownership before the status is checked, so a list handed out along with a failed
    // status is still released on every return path.
    const DeviceListPtr list(raw);
    if (!IsOk(listed)) {
        LoaderLog::Append("failed to get device list");
        return false;
    }
    if (!list) return false;
    for (unsigned int i = 0; i < list->GetCount(); ++i) {
        IUsbDev* device = list->GetItem(i);
        if (device == nullptr || !HoldsLetter(*device, driveLetter)) continue;
        // The wrapper is given the letter, not the device pointer; the list entry only proves that
        // some device holds it.
        if (IsOk(wrapper.SetActiveDevice(driveLetter))) return true;
        LoaderLog::Append("failed to set active device");
        return false;
    }
    return false;
}

}  // namespace tolvane
