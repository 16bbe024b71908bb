// The configure run: the chosen options in the order remote management, anti-malware,
// fingerprint autoscan, each over all requested drives in list order.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "app/DriveManager.h"

namespace tolvane {

// What the GUI thread hands the run; the run reads no widget.
struct ConfigureRequest {
    std::vector<std::string> drives;  // the checked drives' strings, in list order
    bool enrolOVMS = false;           // "Enable OVMS" checked and an ID given
    std::string hostedId;             // the OVMS ID, trimmed
    bool disableAV = false;
    bool setAutoscan = false;
    int autoscanMode = 0;  // 0 "Disable", 1 "Enable", 2 "Let End User Decide"
};

// For a run that nothing stops.
inline const std::atomic<bool> kNeverStopped{false};

// One result line per requested drive: the drive string, four blanks, then each
// option's sentences that are not empty, each followed by one blank. Every run starts
// from empty lines, so nothing of an earlier run shows. Once stopped is set no further
// drive is started; the one in flight finishes its step.
std::vector<std::string> ConfigureDrives(DriveManager& manager, const ConfigureRequest& request,
                                         const std::string& serverHost,
                                         const std::atomic<bool>& stopped = kNeverStopped);

}  // namespace tolvane
