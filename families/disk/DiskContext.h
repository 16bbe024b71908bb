// What every disk wrapper of the process shares: the settings, the platform's devices,
// the HID handle table, the virtual-CD volume table and the adapter tracker. The library
// keeps one while any wrapper lives and ends it with the last, so none of its threads
// outlives DestroyIDeviceWrapper.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "families/disk/AdapterLock.h"
#include "families/disk/DiskSettings.h"
#include "families/disk/SlotTable.h"
#include "families/disk/UsbAdapterLight.h"
#include "platform/Clock.h"
#include "platform/Devices.h"

namespace disk {

struct DiskContext {
    static constexpr std::chrono::milliseconds kReportTimeout{30000};

    DiskContext(std::unique_ptr<platform::Devices> ownedDevices, DiskSettings diskSettings, platform::Clock& clockToUse,
                std::chrono::milliseconds reportWait = kReportTimeout, AdapterLocks adapterLocks = {});
    DiskContext(const DiskContext&) = delete;
    DiskContext& operator=(const DiskContext&) = delete;

    // The library's context, made from the settings file and the platform when no wrapper
    // holds one. Null with *error set when the settings or the devices cannot be had.
    static std::shared_ptr<DiskContext> Shared(std::string* error);

    std::unique_ptr<platform::Devices> owned;
    platform::Devices& devices;
    const DiskSettings settings;
    platform::Clock& clock;
    const std::chrono::milliseconds reportTimeout;
    const AdapterLocks locks;
    HidHandleTable hidTable;
    VolumeTable volumeTable;
    UsbAdapterLight tracker;
};

}  // namespace disk
