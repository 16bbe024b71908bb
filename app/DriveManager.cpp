/*
 * Keeps the result of the last scan and runs the configuration steps on its drives. A public step
 * looks up the drive's product ID, runs its worker inside Guarded and appends the worker's text to
 * the shared message. The worker opens a session of its own, which closes when the worker returns,
 * so two sessions of one step never overlap. Scan has to come first, since a drive it did not
 * record has product ID 0, for which no session opens. Callers clear the message between drives.
 */
#include "app/DriveManager.h"

#include <algorithm>

#include "app/ControllerType.h"
#include "app/DeviceSession.h"
#include "app/DriveString.h"
#include "app/EnrolmentReply.h"
#include "app/EnrolmentUrl.h"
#include "app/VersionIniGate.h"
#include "platform/ListingScope.h"
#include "platform/UsbTopology.h"

namespace tolvane {
namespace {

constexpr const char* kRegisterFailed = "Register failed.";
constexpr const char* kOvmsEnabled = "OVMS enabled. ";
constexpr const char* kOvmsFailed = "Failed to enable OVMS on the drive. ";
constexpr const char* kAvDisabled = "AV disabled. ";
constexpr const char* kAvFailed = "Failed to disable AV. ";
constexpr const char* kAutoscanFailed = "Failed to enable fingerprint autoscan. ";
constexpr const char* kNotOpened = "Failed to initialize device.";
constexpr const char* kSettingsMayHold = "The hidden area's new settings may be in force. ";
constexpr const char* kProtectionMayHold = "The hidden area's new protection may be in force. ";
// Negative like the results the steps treat as failures, so a caller needs no separate test for an
// exception.
constexpr int kStepRaised = -1;

// A failed step's sentence, then what the drive may hold all the same: the new settings when
// a write of the step took or the failed one may have reached the drive, and the new
// protection when the settings library may have changed it before it failed. Every family's
// failure is read alike.
std::string Failure(const char* sentence, int result, bool partlyWritten = false)
{
    // The additions build up: a device I/O error adds the settings sentence, a changed protection
    // adds both, and any other code adds the settings sentence only when partlyWritten is set.
    std::string text = sentence;
    if (partlyWritten || result == HIDDENAPI_E_DEVICE_IO || result == HIDDENAPI_E_PROTECTION_CHANGED) {
        text += kSettingsMayHold;
    }
    if (result == HIDDENAPI_E_PROTECTION_CHANGED) text += kProtectionMayHold;
    return text;
}

// Runs a step; an exception out of it gives the step's failure sentence.
template <class Step>
int Guarded(const char* failure, std::string& text, Step step)
{
    try {
        return step();
    } catch (...) {
        // Replaces whatever the step had already put into the text, so a success sentence cannot
        // survive an exception.
        text = failure;
        return kStepRaised;
    }
}

}  // namespace

DriveManager::DriveManager(DriveSource& source, ServerLink& server, std::filesystem::path libraryDir)
    : source_(source), server_(server), libraryDir_(std::move(libraryDir))
{
}

bool DriveManager::Scan(std::vector<std::string>& out)
{
    const platform::ListingScope listing;  // its left-out lines are printed once, at its end
    // Both lists are emptied before the listing, so a failed scan leaves no drives behind, while
    // out keeps its old content.
    drives_.clear();
    pids_.clear();
    std::vector<UsbDrive> found;
    if (!source_.ListDrives(found)) return false;
    for (const UsbDrive& device : found) {
        if (!platform::IsAdmittedProduct(device.vendorId, device.productId)) continue;
        const std::string drive = BuildDriveString(device.letters, [this](char l) { return IsCdRomDrive(l); });
        // The empty test must come first because front() needs a character. The version check uses
        // the first letter, which is a CD-ROM letter whenever the device has one.
        if (drive.empty() || !CheckVersionIni(source_, drive.front())) continue;
        // The two lists are pushed together and share an index; ProductIdOf and CheckDrivesInUse
        // rely on that.
        drives_.push_back(drive);
        pids_.push_back(device.productId);
        if (device.productId == kFingerprintProduct) hasFingerprintDrive_ = true;
    }
    out = drives_;
    return true;
}

bool DriveManager::IsCdRomDrive(char letter)
{
    return source_.IsCdRomDrive(letter);
}

bool DriveManager::CheckDrivesInUse(std::vector<bool>& out)
{
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        bool inUse = false;
        // The result is ignored on purpose of the flag's meaning: a drive that cannot be opened or
        // read is listed as not in use. Flags are appended, so out should arrive empty.
        IsDriveInUse(drives_[i], pids_[i], inUse);
        out.push_back(inUse);
    }
    return true;
}

bool DriveManager::IsDriveInUse(const std::string& drive, unsigned productId, bool& inUse)
{
    inUse = false;
    DeviceSession session(libraryDir_);
    if (session.Open(productId, SessionLetter(drive, productId)) != 0) return false;
    return session.GetPasswordMode(inUse) == 0;
}

unsigned DriveManager::ProductIdOf(const std::string& drive) const
{
    const auto found = std::find(drives_.begin(), drives_.end(), drive);
    return found == drives_.end() ? 0 : pids_[static_cast<std::size_t>(found - drives_.begin())];
}

int DriveManager::EnrollAndEnableOVMS(const std::string& drive, const std::string& serverHost,
                                      const std::string& hostedId)
{
    const unsigned productId = ProductIdOf(drive);
    std::string text;
    const int enrolled =
        Guarded(kRegisterFailed, text, [&] { return Enroll(drive, productId, serverHost, hostedId, text); });
    message_ += text;
    // The texts are compared by content, so these two sentences act as the signal that the server
    // knows the drive. With any other text, including an empty one, the drive's settings are left
    // alone.
    if (text != kRegistrationSuccessful && text != kAlreadyRegistered) return enrolled;
    std::string managed;
    const int result = Guarded(kOvmsFailed, managed, [&] { return EnableOVMS(drive, productId, managed); });
    message_ += managed;
    return result;
}

int DriveManager::Enroll(const std::string& drive, unsigned productId, const std::string& serverHost,
                         const std::string& hostedId, std::string& text)
{
    DeviceSession session(libraryDir_);
    if (session.Open(productId, SessionLetter(drive, productId)) != 0) return 1;
    EnrolmentFields fields{serverHost, hostedId, productId, session.GetSerial(), session.GetVendorName(),
                           session.GetProductName()};
    // The URL needs all three device texts; if one is missing nothing is sent and the text stays
    // empty, so the drive's line gets no enrolment sentence.
    if (fields.serial.empty() || fields.vendor.empty() || fields.product.empty()) return 1;
    std::string reply;
    const int result = server_.SendEnrolment(BuildEnrolmentUrl(fields), reply);
    // A negative result means the call itself failed and the reply is not looked at; otherwise the
    // reply alone decides the sentence.
    text = result < 0 ? kRegisterFailed : EnrolmentSentence(reply);
    return result;
}

int DriveManager::EnableOVMS(const std::string& drive, unsigned productId, std::string& text)
{
    DeviceSession session(libraryDir_);
    if (session.Open(productId, SessionLetter(drive, productId)) != 0) return 0;
    bool enabledWritten = false;
    const int result = session.EnableOVMS(enabledWritten);
    // enabledWritten matters when the first write took and the second failed: the sentence then
    // warns that new settings may be in force, whatever the error code.
    text = result >= 0 ? kOvmsEnabled : Failure(kOvmsFailed, result, enabledWritten);
    return result;
}

int DriveManager::DisableAV(const std::string& drive)
{
    std::string text;
    const unsigned productId = ProductIdOf(drive);
    const int result = Guarded(kAvFailed, text, [&] { return DisableAVOnDrive(drive, productId, text); });
    message_ += text;
    return result;
}

int DriveManager::DisableAVOnDrive(const std::string& drive, unsigned productId, std::string& text)
{
    DeviceSession session(libraryDir_);
    if (session.Open(productId, SessionLetter(drive, productId)) != 0) {
        text = kNotOpened;
        return 0;
    }
    const int result = session.DisableAV();
    text = result >= 0 ? kAvDisabled : Failure(kAvFailed, result);
    return result;
}

int DriveManager::SetAutoscan(const std::string& drive, int mode)
{
    const unsigned productId = ProductIdOf(drive);
    // Decided from the scanned product ID before any session is opened, so other families are not
    // touched.
    if (productId != kFingerprintProduct) {
        message_ += "Autoscan setting not applicable";
        return 0;
    }
    std::string text;
    const int result =
        Guarded(kAutoscanFailed, text, [&] { return SetAutoscanOnDrive(drive, productId, text, mode); });
    message_ += text;
    return result;
}

int DriveManager::SetAutoscanOnDrive(const std::string& drive, unsigned productId, std::string& text, int mode)
{
    DeviceSession session(libraryDir_);
    if (session.Open(productId, SessionLetter(drive, productId)) != 0) {
        text = kNotOpened;
        return 0;
    }
    const int result = session.SetAutoscan(mode);
    // Failure is tested before the mode. A successful mode 2 matches no branch and adds no
    // sentence.
    if (result < 0) {
        text = Failure(kAutoscanFailed, result);
    } else if (mode == 1) {
        text = "Fingerprint autoscan enabled. ";
    } else if (mode == 0) {
        text = "Fingerprint autoscan disabled. ";
    }
    return result;
}

}  // namespace tolvane
