/*
 * Bundles the emulated device services into one Devices object. OpenEmulatedDevices connects first
 * and builds the object only when that succeeds, so the members can use the connection without a
 * null test. Most services share that connection, and several also go through the one topology
 * object, which serves the drive letters too.
 */
#include "platform/emulated/EmulatedDevices.h"

#include <mutex>

#include "platform/PosixProcessRunner.h"
#include "platform/emulated/EmulatedAccessRights.h"
#include "platform/emulated/EmulatedEvents.h"
#include "platform/emulated/EmulatedHid.h"
#include "platform/emulated/EmulatedScsi.h"
#include "platform/emulated/EmulatedTopology.h"
#include "platform/emulated/EmulatedVolumeFiles.h"
#include "platform/emulated/EmulatedVolumes.h"
#include "platform/emulated/EmulatorConnection.h"

namespace platform {
namespace {

using namespace emulated;

// Every service over one connection; the event subscription is a second one.
class EmulatedDevices final : public Devices {
public:
    explicit EmulatedDevices(std::unique_ptr<EmulatorConnection> connection)
        : connection_(std::move(connection)),
          topology_(*connection_),
          scsi_(*connection_, topology_),
          hid_(*connection_, topology_),
          volumes_(*connection_),
          files_(topology_),
          access_(*connection_)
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
        // The event subscription is opened at the first call. Threads that call together wait for
        // the one construction, and if it throws, the next call tries again.
        std::call_once(eventsOnce_, [this] { events_ = std::make_unique<EmulatedEvents>(connection_->SocketPath()); });
        return *events_;
    }
    ProcessRunner& Processes() override { return processes_; }
    AccessRights& Access() override { return access_; }

private:
    // Members are built in the order declared here and destroyed in reverse. The connection must
    // stay first and topology_ ahead of scsi_, hid_ and files_, which are constructed from them.
    std::unique_ptr<EmulatorConnection> connection_;
    EmulatedTopology topology_;
    EmulatedScsi scsi_;
    EmulatedHidDevices hid_;
    EmulatedVolumes volumes_;
    EmulatedVolumeFiles files_;
    EmulatedAccessRights access_;
    PosixProcessRunner processes_;
    std::once_flag eventsOnce_;
    std::unique_ptr<EmulatedEvents> events_;
};

}  // namespace

std::unique_ptr<Devices> OpenEmulatedDevices(const std::string& socketPath, const Settings&, std::string* error)
{
    auto connection = EmulatorConnection::Open(socketPath, error);
    if (!connection) return nullptr;
    return std::make_unique<EmulatedDevices>(std::move(connection));
}

}  // namespace platform
