// Making the drive that holds a letter the wrapper's active device.
#pragma once

#include "frame/IDeviceWrapper.h"

namespace tolvane {

// A status that is absent counts as ok: the family does nothing for that operation.
bool IsOk(const IDWStatusPtr& status);

// Walks the wrapper's device list in order, each device's letters in order (compared
// exactly), and activates the first device holding the letter; no later one is tried.
// False when the list fails, no device holds the letter, or activation fails.
bool SelectDriveByLetter(IDeviceWrapper& wrapper, char driveLetter);

}  // namespace tolvane
