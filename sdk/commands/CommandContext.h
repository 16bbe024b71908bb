// What every transport of the process works with: the platform's devices, the clock that
// the device waits sleep on, the folder of the named mutexes and the clock their waits run
// on, and the table of open volumes. One per process; tests install their own (fakes, a
// manual clock, a folder of theirs).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Devices.h"
#include "sdk/commands/VolumeHandles.h"

class CommandContext {
public:
    // Over devices the caller keeps alive. A named mutex is held by other processes, so its
    // wait runs in real time whatever the device clock does; a test of one process may give
    // its own lock clock.
    CommandContext(platform::Devices& devices, platform::Clock& clock, std::filesystem::path lockDir,
                   platform::Clock& lockClock = platform::SystemClock());
    // Owning the devices.
    CommandContext(std::unique_ptr<platform::Devices> devices, platform::Clock& clock, std::filesystem::path lockDir,
                   platform::Clock& lockClock = platform::SystemClock());
    CommandContext(const CommandContext&) = delete;
    CommandContext& operator=(const CommandContext&) = delete;

    platform::Devices& Devices() const { return devices_; }
    platform::Clock& Clock() const { return clock_; }
    const std::filesystem::path& LockDir() const { return lockDir_; }
    platform::Clock& LockClock() const { return lockClock_; }
    VolumeHandles& Volumes() { return volumes_; }

    // The process's context: the installed one; else one made now from the settings file
    // (TOLVANE_CONF), platform::OpenDevices and platform::DeviceClock(), kept until the next
    // Install. Null, with *error set, when the settings or the devices cannot be had.
    static std::shared_ptr<CommandContext> Current(std::string* error = nullptr);
    // Replaces the process's context; null drops it (the next Current makes a new one).
    // Transports that are running keep the context they started with.
    static void Install(std::shared_ptr<CommandContext> context);
    // The installed context, or null; makes none.
    static std::shared_ptr<CommandContext> Installed();

private:
    std::unique_ptr<platform::Devices> owned_;
    platform::Devices& devices_;
    platform::Clock& clock_;
    const std::filesystem::path lockDir_;
    platform::Clock& lockClock_;
    VolumeHandles volumes_;
};

// Installs a context for a scope and puts the previous one back at its end (tests).
class ScopedCommandContext {
public:
    explicit ScopedCommandContext(std::shared_ptr<CommandContext> context);
    ~ScopedCommandContext();
    ScopedCommandContext(const ScopedCommandContext&) = delete;
    ScopedCommandContext& operator=(const ScopedCommandContext&) = delete;

private:
    std::shared_ptr<CommandContext> previous_;
};
