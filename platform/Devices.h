// Every device service of the platform, from one backend: the real one, or the
// drive emulator when VARDEX_EMULATOR names its socket. Each library that links the
// platform holds its own Devices (and, emulated, its own connection).
#pragma once

#include <memory>
#include <string>

#include "platform/AccessRights.h"
#include "platform/DeviceEvents.h"
#include "platform/DriveLetters.h"
#include "platform/HidDevice.h"
#include "platform/ProcessRunner.h"
#include "platform/ScsiPassThrough.h"
#include "platform/Settings.h"
#include "platform/UsbTopology.h"
#include "platform/VolumeFiles.h"
#include "platform/Volumes.h"

namespace platform {

class Devices {
public:
    virtual ~Devices() = default;
    virtual UsbTopology& Topology() = 0;
    virtual DriveLetters& Letters() = 0;
    virtual ScsiPassThrough& Scsi() = 0;
    virtual HidDevices& Hid() = 0;
    virtual Volumes& VolumeControl() = 0;
    virtual VolumeFiles& Files() = 0;
    // Starts collecting events at the first call.
    virtual DeviceEvents& Events() = 0;
    virtual ProcessRunner& Processes() = 0;
    virtual AccessRights& Access() = 0;
};

inline constexpr const char* kEmulatorVariable = "VARDEX_EMULATOR";

// The emulated backend when VARDEX_EMULATOR is set, else the Linux one. Null with
// *error set when the backend cannot start (no emulator at that socket, say).
std::unique_ptr<Devices> OpenDevices(const Settings& settings, std::string* error);

}  // namespace platform
