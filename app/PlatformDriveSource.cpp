/*
 * Answers the drive scan's questions by passing them to the platform's device backend. ListDrives
 * builds a new scanner on each call, so no scan result is kept between calls. The output
 * containers are emptied before the backend is checked, so a call that fails for want of a backend
 * leaves no stale entries behind.
 */
#include "app/PlatformDriveSource.h"

#include "usbscan/UsbDeviceScanner.h"
#include "platform/WinError.h"

namespace tolvane {
namespace {

constexpr int kMaxLetters = 9;

}  // namespace

PlatformDriveSource::PlatformDriveSource(std::unique_ptr<platform::Devices> devices) : devices_(std::move(devices)) {}

bool PlatformDriveSource::ListDrives(std::vector<UsbDrive>& out)
{
    out.clear();
    if (!devices_) return false;
    scanner::UsbDeviceScanner scanner(devices_->Topology());
    if (!scanner.Rescan()) return false;
    for (const scanner::UsbAdapterRecord& adapter : scanner.Devices()) {
        char letters[kMaxLetters + 1] = {};
        const int count = adapter.GetDriveLetters(letters, kMaxLetters);
        // The returned count, not a terminator, sets the string's length, so a drive with no
        // letters is still listed, with an empty string.
        out.push_back(UsbDrive{adapter.vendorId, adapter.productId, std::string(letters, static_cast<size_t>(count))});
    }
    return true;
}

bool PlatformDriveSource::IsCdRomDrive(char letter)
{
    if (!devices_) return false;
    const auto target = devices_->Letters().Resolve(letter);
    // A letter that does not resolve counts as not being a CD-ROM drive.
    return target && target->volume.driveType == 5;
}

int PlatformDriveSource::ListRoot(char letter, std::vector<std::string>& names)
{
    names.clear();
    return devices_ ? devices_->Files().ListRoot(letter, names) : platform::kErrorFileNotFound;
}

int PlatformDriveSource::ReadRootFile(char letter, const std::string& name, std::size_t maxBytes,
                                      std::vector<std::uint8_t>& out)
{
    out.clear();
    return devices_ ? devices_->Files().ReadRootFile(letter, name, maxBytes, out) : platform::kErrorFileNotFound;
}

}  // namespace tolvane
