/*
 * Builds the chain from emulator to selected drive, each step resting on the ones before it. The
 * struct owns every piece as soon as it is made, so an early return tears down whatever was
 * already started.
 */
#include "bench/support/EmulatedWrapper.h"

#include "app/SelectDriveByLetter.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

namespace bench {

std::unique_ptr<EmulatedWrapper> OpenEmulatedWrapper(const nlohmann::json& bank, int controllerType, char letter,
                                                     std::string* error)
{
    auto opened = std::make_unique<EmulatedWrapper>();
    opened->emulator = emutest::EmulatorProcess::Start(emutest::EmulatorProcess::Options::WithBank(bank), error);
    if (!opened->emulator) return nullptr;
    // Has to come before FromEnvironment, which reads the settings, the library folder among them,
    // from this process's environment.
    opened->emulator->ExportEnvironment();
    const auto settings = platform::Settings::FromEnvironment(error);
    if (!settings) return nullptr;
    opened->devices = opened->emulator->OpenDevices(error);
    if (!opened->devices) return nullptr;
    opened->library = tolvane::LoadWrapperLibrary(platform::LibraryDir(*settings), controllerType);
    if (!opened->library) {
        *error = "the library of controller type " + std::to_string(controllerType) + " does not load";
        return nullptr;
    }
    opened->wrapper = tolvane::CreateWrapper(*opened->library);
    // The tests short-circuit: Initialize needs a created wrapper, and a drive is selected only
    // once Initialize has succeeded.
    if (!opened->wrapper || !tolvane::IsOk(opened->wrapper->Initialize(nullptr)) ||
        !tolvane::SelectDriveByLetter(*opened->wrapper.get(), letter)) {
        *error = std::string("the wrapper does not open the drive ") + letter;
        return nullptr;
    }
    return opened;
}

}  // namespace bench
