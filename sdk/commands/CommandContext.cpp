/*
 * Keeps the process's command context in one slot behind one mutex: Current fills the slot on
 * first use, Install replaces it and Installed just looks. Callers receive shared_ptr copies, so a
 * replaced context lives on until its last holder lets go. ScopedCommandContext swaps a context in
 * and puts the former one back, so nested scopes must end in reverse order.
 */
#include "sdk/commands/CommandContext.h"

#include <mutex>

#include "platform/Paths.h"
#include "platform/Settings.h"

namespace {

std::mutex& InstalledMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<CommandContext>& InstalledSlot()
{
    static std::shared_ptr<CommandContext> installed;
    return installed;
}

}  // namespace

CommandContext::CommandContext(platform::Devices& devices, platform::Clock& clock, std::filesystem::path lockDir,
                               platform::Clock& lockClock)
    : devices_(devices), clock_(clock), lockDir_(std::move(lockDir)), lockClock_(lockClock)
{
}

// devices_ binds to *owned_, which works because owned_ is declared first and so is initialised
// first; reordering the members would dereference an unset pointer.
CommandContext::CommandContext(std::unique_ptr<platform::Devices> devices, platform::Clock& clock,
                               std::filesystem::path lockDir, platform::Clock& lockClock)
    : owned_(std::move(devices)), devices_(*owned_), clock_(clock), lockDir_(std::move(lockDir)),
      lockClock_(lockClock)
{
}

std::shared_ptr<CommandContext> CommandContext::Current(std::string* error)
{
    // The lock is held through reading the settings and opening the devices, so two first callers
    // cannot each make a context. A failure leaves the slot empty, and the next call tries again.
    std::lock_guard lock(InstalledMutex());
    std::shared_ptr<CommandContext>& installed = InstalledSlot();
    if (installed) return installed;
    const std::optional<platform::Settings> settings = platform::Settings::FromEnvironment(error);
    if (!settings) return nullptr;
    std::unique_ptr<platform::Devices> devices = platform::OpenDevices(*settings, error);
    if (!devices) return nullptr;
    installed = std::make_shared<CommandContext>(std::move(devices), platform::DeviceClock(),
                                                 platform::LockDir(*settings));
    return installed;
}

void CommandContext::Install(std::shared_ptr<CommandContext> context)
{
    std::lock_guard lock(InstalledMutex());
    InstalledSlot() = std::move(context);
}

std::shared_ptr<CommandContext> CommandContext::Installed()
{
    std::lock_guard lock(InstalledMutex());
    return InstalledSlot();
}

ScopedCommandContext::ScopedCommandContext(std::shared_ptr<CommandContext> context)
    : previous_(CommandContext::Installed())
{
    CommandContext::Install(std::move(context));
}

ScopedCommandContext::~ScopedCommandContext()
{
    CommandContext::Install(std::move(previous_));
}
