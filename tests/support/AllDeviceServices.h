// The base of a test fake that plays every device service of the platform in one object:
// each accessor of platform::Devices hands out the object itself.
#pragma once

#include <string>

#include "platform/Devices.h"

namespace testsupport {

class AllDeviceServices : public platform::Devices,
                          protected platform::UsbTopology,
                          protected platform::DriveLetters,
                          protected platform::ScsiPassThrough,
                          protected platform::HidDevices,
                          protected platform::Volumes,
                          protected platform::VolumeFiles,
                          protected platform::DeviceEvents,
                          protected platform::ProcessRunner,
                          protected platform::AccessRights {
public:
    platform::UsbTopology& Topology() override { return *this; }
    platform::DriveLetters& Letters() override { return *this; }
    platform::ScsiPassThrough& Scsi() override { return *this; }
    platform::HidDevices& Hid() override { return *this; }
    platform::Volumes& VolumeControl() override { return *this; }
    platform::VolumeFiles& Files() override { return *this; }
    platform::DeviceEvents& Events() override { return *this; }
    platform::ProcessRunner& Processes() override { return *this; }
    platform::AccessRights& Access() override { return *this; }

    // What the administrator test answers (not an administrator unless a test says so),
    // and the group it was last asked about.
    platform::AdministratorCheck administrator;
    std::string administratorGroup;

protected:
    platform::AdministratorCheck IsAdministrator(const std::string& group) override
    {
        administratorGroup = group;
        return administrator;
    }
};

}  // namespace testsupport
