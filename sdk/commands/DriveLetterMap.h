// The drive letters and logical units of a discovered device, from the attached storage
// LUNs of every USB device with the query's IDs and serial.
#pragma once

#include <cstdint>

#include "sdk/commands/CommandContext.h"
#include "sdk/commands/DiscoveredDevices.h"

// Letters[unit] and luns[unit] for each LUN (CD-ROM LUNs first), count + 1 each (at most
// 8); units of 8 and over are skipped. 0, also when nothing can be listed (the query is then
// left as it was); 1 for a null query.
std::uint32_t MapDriveLettersToDevices(DriveQuery* query);
// luns[count] for each LUN, at most 8. 0; 1 for a null query.
std::uint32_t CollectDeviceLuns(DriveQuery* query);
// The letter of the device's LUN `unit` ('?' when its volumes have none), among every LUN
// the machine lists (no cap). False when no listed LUN of the device has that unit.
bool FindUnitLetter(const DriveQuery& query, unsigned unit, char* letter);

// 0 when the strings agree, ignoring case, over the length of the shorter one; else 1.
int StrEqualNoCasePrefix(const char* a, const char* b);
