/*
 * Builds the state that the disk wrappers share and hands it out. Shared reads the settings, opens
 * the devices and keeps just a weak reference, so the callers' pointers decide how long the
 * context lives. A failed build stores nothing, and the next call tries again.
 */
#include "families/disk/DiskContext.h"

#include <mutex>

#include "platform/Paths.h"

namespace disk {

// ownedDevices must not be null, as it is dereferenced at once. Fields initialise in declaration
// order: tracker needs devices and clock, so it has to stay declared after them.
DiskContext::DiskContext(std::unique_ptr<platform::Devices> ownedDevices, DiskSettings diskSettings,
                         platform::Clock& clockToUse, std::chrono::milliseconds reportWait, AdapterLocks adapterLocks)
    : owned(std::move(ownedDevices)),
      devices(*owned),
      settings(std::move(diskSettings)),
      clock(clockToUse),
      reportTimeout(reportWait),
      locks(std::move(adapterLocks)),
      tracker(devices.Topology(), devices.Events(), clock)
{
}

std::shared_ptr<DiskContext> DiskContext::Shared(std::string* error)
{
    static std::mutex mutex;
    static std::weak_ptr<DiskContext> shared;
    // Held through the whole build, so two first callers cannot each open the devices.
    std::lock_guard lock(mutex);
    if (std::shared_ptr<DiskContext> context = shared.lock()) return context;
    const std::optional<platform::Settings> settings = platform::Settings::FromEnvironment(error);
    if (!settings) return nullptr;
    std::unique_ptr<platform::Devices> devices = platform::OpenDevices(*settings, error);
    if (!devices) return nullptr;
    auto context = std::make_shared<DiskContext>(std::move(devices), DiskSettings::From(*settings), platform::DeviceClock(),
                                                 kReportTimeout, AdapterLocks{platform::LockDir(*settings)});
    shared = context;
    return context;
}

}  // namespace disk
