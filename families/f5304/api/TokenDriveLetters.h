// A token entry's drive letters as the machine's storage interfaces give them, by the
// entry's VID, PID and serial.
#pragma once

#include <optional>

#include "sdk/commands/DiscoveredDevices.h"
#include "sdk/services/CDeviceToken.h"

namespace f5304 {

// The query for the entry's device, nothing found yet.
DriveQuery DriveQueryOf(const CDeviceToken& entry);

// The letters ('?' for a LUN without one) and LUNs by LUN index, and their count; nothing
// when the interfaces cannot be listed.
std::optional<DriveQuery> MapDriveLetters(const CDeviceToken& entry);

// The letter, or 0 for a byte that is none (the map's placeholder for a LUN without one).
char LetterOrNone(int c);

// Every one of the query's counted letters is a letter (none counted: true).
bool AllLettersAlphabetic(const DriveQuery& query);

}  // namespace f5304
