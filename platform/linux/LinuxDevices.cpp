/*
 * Builds the Linux backend as one object that owns the device tree, the USB access and the
 * services on top of them. The accessors return references to its members, which are valid only as
 * long as the object lives. One topology object serves as both topology and letter resolver, and
 * the file reader and the events use it too.
 */
#include "platform/linux/LinuxDevices.h"

#include <mutex>

#include "platform/Paths.h"
#include "platform/PosixProcessRunner.h"
#include "platform/linux/HidrawDevices.h"
#include "platform/linux/LibusbControl.h"
#include "platform/linux/LinuxAccessRights.h"
#include "platform/linux/LinuxDeviceEvents.h"
#include "platform/linux/LinuxTopology.h"
#include "platform/linux/LinuxVolumeFiles.h"
#include "platform/linux/LinuxVolumes.h"
#include "platform/linux/MountInfo.h"
#include "platform/linux/SgPassThrough.h"
#include "platform/linux/UdevDeviceTree.h"

namespace platform {
namespace {

class LinuxDevices final : public Devices {
public:
    LinuxDevices(std::unique_ptr<DeviceTree> tree, const Settings& settings)
        : tree_(std::move(tree)),
          topology_(*tree_, usb_, SystemClock(), {LetterTablePath(settings), kSelfMountInfo}),
          scsi_(SystemCalls(), *tree_),
          hid_(SystemCalls(), *tree_, usb_),
          volumes_(SystemCalls(), kSelfMountInfo),
          files_(topology_),
          access_(SystemCalls())
    {
    }

    UsbTopology& Topology() override { return topology_; }
    DriveLetters& Letters() override { return topology_; }
    ScsiPassThrough& Scsi() override { return scsi_; }
    HidDevices& Hid() override { return hid_; }
    Volumes& VolumeControl() override { return volumes_; }
    VolumeFiles& Files() override { return files_; }
    DeviceEvents& Events() override
    {
        // The monitor and its first snapshot start at the first call, and that snapshot takes the
        // letter table's lock. Volumes already there at that time are the starting point and give
        // no arrival events. call_once gives threads that arrive together the same object.
        std::call_once(eventsOnce_,
                       [this] { events_ = std::make_unique<LinuxDeviceEvents>(MonitorBlockChanges(), topology_); });
        return *events_;
    }
    ProcessRunner& Processes() override { return processes_; }
    AccessRights& Access() override { return access_; }

private:
    // Members are built in this order and destroyed in reverse. tree_ and usb_ must stand before
    // the members that are given references to them, and topology_ before files_ and events_.
    std::unique_ptr<DeviceTree> tree_;
    LibusbControl usb_;
    LinuxTopology topology_;
    SgPassThrough scsi_;
    HidrawDevices hid_;
    LinuxVolumes volumes_;
    LinuxVolumeFiles files_;
    LinuxAccessRights access_;
    PosixProcessRunner processes_;
    std::once_flag eventsOnce_;
    std::unique_ptr<LinuxDeviceEvents> events_;
};

}  // namespace

std::unique_ptr<Devices> OpenLinuxDevices(const Settings& settings, std::string* error)
{
    auto tree = UdevDeviceTree::Create();
    if (!tree) {
        if (error) *error = "cannot start libudev";
        return nullptr;
    }
    return std::make_unique<LinuxDevices>(std::move(tree), settings);
}

}  // namespace platform
