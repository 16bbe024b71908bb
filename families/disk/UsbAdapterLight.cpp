/*
 * Keeps one adapter selected while the device list is rebuilt beneath it. The selection is a set
 * of pointers into the scanner's records plus a drive letter; a rescan drops the pointers and uses
 * the letter to find the adapter again. PumpEvents drains the collected volume events and rescans
 * for each, with retries. mutex_ guards scan, selection and user count, while pumpMutex_ lets one
 * thread at a time handle events and is taken first.
 */
#include "families/disk/UsbAdapterLight.h"

#include <cctype>

namespace disk {
namespace {

constexpr int kCdRomType = 5;

char Upper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

UsbAdapterLight::UsbAdapterLight(platform::UsbTopology& topology, platform::DeviceEvents& events,
                                 platform::Clock& clock)
    : events_(events), clock_(clock), scanner_(topology, scanner::UsbDeviceScanner::Flavour::kDiskFamily)
{
}

UsbAdapterLight* UsbAdapterLight::Acquire()
{
    std::lock_guard lock(mutex_);
    ++users_;
    return this;
}

int UsbAdapterLight::Release()
{
    std::lock_guard lock(mutex_);
    if (users_ < 1) return users_;
    return --users_;
}

// Drops the pointers but keeps activeLetter_, which Rescan needs to find the adapter again. The
// caller holds mutex_.
void UsbAdapterLight::ForgetSelection()
{
    activeAdapter_ = nullptr;
    activeDisk_ = nullptr;
    activeVolume_ = nullptr;
}

bool UsbAdapterLight::SelectByLetterLocked(char letter)
{
    const scanner::UsbDiskRecord* disk = nullptr;
    const scanner::UsbVolumeRecord* volume = nullptr;
    const scanner::UsbAdapterRecord* adapter = scanner_.FindByDriveLetter(letter, &disk, &volume);
    if (adapter == nullptr) {
        ForgetSelection();
        activeLetter_ = '\0';
        return false;
    }
    activeAdapter_ = adapter;
    activeDisk_ = disk;
    activeVolume_ = volume;
    activeLetter_ = Upper(letter);
    return true;
}

bool UsbAdapterLight::SelectByDriveLetter(char letter)
{
    std::lock_guard lock(mutex_);
    return SelectByLetterLocked(letter);
}

bool UsbAdapterLight::SelectByIds(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial)
{
    std::lock_guard lock(mutex_);
    const scanner::UsbDiskRecord* disk = nullptr;
    const scanner::UsbVolumeRecord* volume = nullptr;
    activeAdapter_ = scanner_.FindByIds(vendorId, productId, serial, &disk, &volume);
    activeDisk_ = activeAdapter_ ? disk : nullptr;
    activeVolume_ = activeAdapter_ ? volume : nullptr;
    // A volume without a letter stays selected although the result is false; only the letter is
    // cleared.
    const bool lettered = activeVolume_ != nullptr && !activeVolume_->letter.IsEmpty();
    activeLetter_ = lettered ? Upper(activeVolume_->letter.letter) : '\0';
    return lettered;
}

std::optional<char> UsbAdapterLight::LetterToRestore() const
{
    if (activeLetter_ != '\0') return activeLetter_;
    const auto& devices = scanner_.Devices();
    // Without a remembered letter the choice must be unambiguous: with two adapters present
    // nothing is restored.
    if (devices.size() != 1 || devices.front().disks.empty()) return std::nullopt;
    const scanner::UsbDiskRecord& first = devices.front().disks.front();
    if (first.volumes.empty()) {
        if (first.ownLetter.IsEmpty()) return std::nullopt;
        return first.ownLetter.letter;
    }
    for (const scanner::UsbVolumeRecord& v : first.volumes) {
        // CD-ROM volumes are passed over, so with a CD volume at E and a disk volume at F the
        // result is F.
        if (!v.letter.IsEmpty() && v.letter.driveType != kCdRomType) return v.letter.letter;
    }
    return std::nullopt;
}

bool UsbAdapterLight::Rescan()
{
    std::lock_guard lock(mutex_);
    ForgetSelection();
    // A failed scan leaves activeLetter_ set, so the next attempt can still restore the same
    // selection.
    if (!scanner_.Rescan()) return false;
    const std::optional<char> letter = LetterToRestore();
    // Having nothing to restore counts as success. A letter that is not found gets cleared by the
    // selection, so the next attempt falls back to a single adapter's first disk letter.
    return !letter || SelectByLetterLocked(*letter);
}

std::vector<scanner::DriveLetterRecord> UsbAdapterLight::GetActiveDriveLetters() const
{
    std::lock_guard lock(mutex_);
    std::vector<scanner::DriveLetterRecord> letters;
    if (activeAdapter_ == nullptr) return letters;
    for (const scanner::UsbDiskRecord& disk : activeAdapter_->disks) {
        if (disk.volumes.empty()) {
            if (!disk.ownLetter.IsEmpty()) letters.push_back(disk.ownLetter);
            continue;
        }
        for (const scanner::UsbVolumeRecord& v : disk.volumes) {
            if (!v.letter.IsEmpty()) letters.push_back(v.letter);
        }
    }
    return letters;
}

std::string UsbAdapterLight::GetActiveSerial() const
{
    std::lock_guard lock(mutex_);
    return activeAdapter_ ? activeAdapter_->serial : std::string();
}

void UsbAdapterLight::PumpEvents()
{
    // A lock separate from mutex_, because the handlers below take mutex_ themselves and a
    // std::mutex must not be locked twice by one thread.
    std::lock_guard pump(pumpMutex_);
    for (const platform::DeviceEvent& e : events_.Drain()) {
        if (e.kind == platform::DeviceEvent::Kind::kArrival) {
            OnDeviceArrival(e.letter);
        } else {
            OnDeviceRemoval(e.letter);
        }
    }
}

void UsbAdapterLight::OnDeviceArrival(char)
{
    Rediscover();
}

void UsbAdapterLight::OnDeviceRemoval(char letter)
{
    {
        std::lock_guard lock(mutex_);
        // Forgetting the letter here keeps the rescan from looking for the volume that has just
        // gone.
        if (activeAdapter_ != nullptr && activeLetter_ == Upper(letter)) {
            ForgetSelection();
            activeLetter_ = '\0';
        }
    }
    Rediscover();
}

void UsbAdapterLight::Rediscover()
{
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (Rescan()) return;
        // Five failed attempts make four pauses, 2 seconds in all; mutex_ is free during each, so
        // other calls can go on.
        if (attempt < kAttempts) clock_.SleepFor(kRetryPause);
    }
}

}  // namespace disk
