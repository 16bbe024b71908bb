// One copy of the program at a time on a machine, so that two never configure one drive
// at once: a named mutex in the settings' lock folder, held for the program's whole run.
#pragma once

#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "platform/Settings.h"

namespace tolvane {

inline constexpr const char* kProgramLockName = "Tolvane";
inline constexpr const char* kAnotherCopyText = "Another copy of Tolvane is running: close it before starting this one.";

// The held lock; without waiting, nothing when another process holds it (*refusal is then
// kAnotherCopyText) or it cannot be made (*refusal says why).
std::optional<platform::NamedMutex> TakeProgramLock(const platform::Settings& settings, platform::Clock& clock,
                                                    std::string* refusal);

}  // namespace tolvane
