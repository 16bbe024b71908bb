/*
 * Asks about use only after a scan that found drives; otherwise it sets an info text and inUse
 * stays empty.
 */
#include "app/RefreshJob.h"

namespace tolvane {

RefreshResult RefreshDrives(DriveManager& manager)
{
    RefreshResult result;
    if (!manager.Scan(result.drives)) {
        result.infoText = kScanFailedText;
    } else if (result.drives.empty()) {
        result.infoText = kNoDriveText;
    } else {
        manager.CheckDrivesInUse(result.inUse);
    }
    return result;
}

}  // namespace tolvane
