// The adapter tracker: one per process, it keeps a scan of the USB storage devices and
// one active adapter (with its storage interface, volume and letter), and re-finds the
// active adapter after every volume arrival or removal. Those events are collected by the
// platform and handled when the owner pumps them, at the start of each wrapper operation.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "usbscan/UsbDeviceScanner.h"
#include "platform/Clock.h"
#include "platform/DeviceEvents.h"

namespace disk {

class UsbAdapterLight {
public:
    static constexpr int kAttempts = 5;
    static constexpr std::chrono::milliseconds kRetryPause{500};

    UsbAdapterLight(platform::UsbTopology& topology, platform::DeviceEvents& events, platform::Clock& clock);

    // A plain count of the tracker's users; releasing never ends the tracker.
    UsbAdapterLight* Acquire();
    // A count below 1 is returned unchanged, else the count after one less.
    int Release();

    // A new scan; then the active letter (or the single adapter's first disk letter) is
    // selected again. False when the scan or that selection failed.
    bool Rescan();
    bool SelectByDriveLetter(char letter);
    // The first adapter with a storage interface whose IDs match (0 or an empty serial:
    // any; the serial without regard to case) becomes active, with its first interface and
    // volume. True only when that volume has a letter.
    bool SelectByIds(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial);
    // The active adapter's letters, in the scanner's order, with their drive types.
    std::vector<scanner::DriveLetterRecord> GetActiveDriveLetters() const;
    // Empty when no adapter is active.
    std::string GetActiveSerial() const;

    // Handles the volume arrivals and removals collected since the last call.
    void PumpEvents();
    void OnDeviceArrival(char letter);
    void OnDeviceRemoval(char letter);

private:
    void ForgetSelection();
    bool SelectByLetterLocked(char letter);
    std::optional<char> LetterToRestore() const;
    void Rediscover();

    platform::DeviceEvents& events_;
    platform::Clock& clock_;
    mutable std::mutex mutex_;
    std::mutex pumpMutex_;
    scanner::UsbDeviceScanner scanner_;
    char activeLetter_ = '\0';
    const scanner::UsbAdapterRecord* activeAdapter_ = nullptr;  // valid until the next scan
    const scanner::UsbDiskRecord* activeDisk_ = nullptr;
    const scanner::UsbVolumeRecord* activeVolume_ = nullptr;
    int users_ = 0;
};

}  // namespace disk
