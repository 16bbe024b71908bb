// The drives of the last scan and the steps that configure one drive. Each step opens
// its own device session and appends at most one sentence to the message; a step
// that fails, also by an exception, gives its failure sentence and the run goes on. A
// failure that may have taken says what the drive may hold all the same: the new
// settings, and the new protection when the settings library may have changed it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/DriveSource.h"
#include "app/ServerLink.h"

namespace tolvane {

class DriveManager {
public:
    DriveManager(DriveSource& source, ServerLink& server, std::filesystem::path libraryDir);

    // The admitted drives' strings in scan order; false when the USB scan failed.
    bool Scan(std::vector<std::string>& out);
    bool IsCdRomDrive(char letter);
    // One in-use flag per drive of the last scan, in order; always true.
    bool CheckDrivesInUse(std::vector<bool>& out);
    // inUse when property 2 names a password mode in use; true when it could be read.
    bool IsDriveInUse(const std::string& drive, unsigned productId, bool& inUse);

    // Enrolment, then, when the server has the drive, the management step.
    int EnrollAndEnableOVMS(const std::string& drive, const std::string& serverHost, const std::string& hostedId);
    // 1 when nothing was sent, else the server link's result.
    int Enroll(const std::string& drive, unsigned productId, const std::string& serverHost,
               const std::string& hostedId, std::string& text);
    int EnableOVMS(const std::string& drive, unsigned productId, std::string& text);
    int DisableAV(const std::string& drive);
    int DisableAVOnDrive(const std::string& drive, unsigned productId, std::string& text);
    int SetAutoscan(const std::string& drive, int mode);
    int SetAutoscanOnDrive(const std::string& drive, unsigned productId, std::string& text, int mode);

    const std::string& Message() const { return message_; }
    void ClearMessage() { message_.clear(); }
    // Set once a scan admitted a fingerprint drive; never cleared.
    bool HasFingerprintDrive() const { return hasFingerprintDrive_; }
    // The product ID the scan recorded with the drive; 0 for a drive it did not see.
    unsigned ProductIdOf(const std::string& drive) const;

private:
    DriveSource& source_;
    ServerLink& server_;
    const std::filesystem::path libraryDir_;
    std::vector<std::string> drives_;
    std::vector<unsigned> pids_;
    std::string message_;
    bool hasFingerprintDrive_ = false;
};

}  // namespace tolvane
