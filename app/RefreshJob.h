// The refresh: scan the drives, ask each whether it is in use, decide the info text.
#pragma once

#include <string>
#include <vector>

#include "app/DriveManager.h"

namespace tolvane {

inline constexpr const char* kNoDriveText = "Connect Vardex drive(s)\nand click <Refresh Drives>";
inline constexpr const char* kScanFailedText = "Failed to enumerate USB devices.";

struct RefreshResult {
    std::vector<std::string> drives;
    std::vector<bool> inUse;  // one flag per drive
    std::string infoText;
};

RefreshResult RefreshDrives(DriveManager& manager);

}  // namespace tolvane
