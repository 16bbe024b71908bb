// A family library's wrapper on an emulated bank, opened as the program opens it: the
// emulator started on the bank with its settings exported, the library of the controller
// type loaded from the settings' library folder, the wrapper created, initialised and set
// on the drive of the given letter.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/WrapperLoader.h"
#include "platform/Devices.h"
#include "platform/Library.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace bench {

// Members in the order they are made, so the wrapper goes before its library and the
// devices before the emulator that serves them.
struct EmulatedWrapper {
    std::unique_ptr<emutest::EmulatorProcess> emulator;
    std::unique_ptr<platform::Devices> devices;
    std::optional<platform::Library> library;
    tolvane::WrapperHandle wrapper;
};

// Null, with *error saying which step failed, when one does.
std::unique_ptr<EmulatedWrapper> OpenEmulatedWrapper(const nlohmann::json& bank, int controllerType, char letter,
                                                     std::string* error);

}  // namespace bench
