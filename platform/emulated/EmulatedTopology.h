// UsbTopology and DriveLetters of the emulated backend. Snapshot() always asks the
// emulator; letter snapshots and letter, device and HID look-ups use the last snapshot
// while no plug event came since it was taken, and look-ups ask again when what they look
// for is not in it. What a snapshot leaves out goes to the open listing (ListingScope), also
// when a letter snapshot is served from the cache.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/DriveLetters.h"
#include "platform/UsbTopology.h"
#include "platform/emulated/EmulatorConnection.h"
#include "platform/emulated/PlugWatch.h"

namespace platform::emulated {

class EmulatedTopology final : public UsbTopology, public DriveLetters {
public:
    explicit EmulatedTopology(EmulatorConnection& connection)
        : connection_(connection), plugs_(connection.SocketPath())
    {
    }

    int Snapshot(Topology& out) override;
    int LetterSnapshot(Topology& out) override;
    int GetStringDescriptor(const std::string& usbDeviceId, std::uint8_t index, std::string& out) override;
    int ModeSwitchKnock(const std::string& usbDeviceId, const std::vector<std::uint8_t>& indexes) override;
    int Reenumerate(const std::string& usbDeviceId) override;

    std::optional<LetterTarget> Resolve(char letter) override;
    std::optional<std::string> PassThroughTarget(char letter) override;

    // Whether the device behind a pass-through target may get vendor commands
    // (MayReceiveVendorCommands); nothing for a node no snapshot has shown. Asks for a
    // snapshot when the node is new.
    std::optional<bool> IsAdmittedTarget(const std::string& target);
    // The HID interface of the node; nothing, with *error, when no snapshot shows it
    // (kErrorFileNotFound) or none can be taken (its code).
    std::optional<HidInterface> HidOf(const std::string& node, int* error);

private:
    // The letter's place in letters_; nothing for one outside A to Z (any case).
    static std::optional<std::size_t> LetterIndex(char letter);
    // A fresh snapshot, with the lines of what it left out.
    int Take(Topology& out, std::vector<std::string>& leftOut);
    // Whether each LUN's device is admitted, by pass-through target.
    void Remember(const Topology& topology);
    std::optional<UsbDevice> DeviceOf(const std::string& usbDeviceId);
    // find on the cached snapshot, or on a fresh one when a plug event came since, none is
    // cached or find gives nothing; nothing, with *error, when find gives nothing
    // (kErrorFileNotFound) or no snapshot can be taken (its code).
    template <class T, class Find>
    std::optional<T> Cached(Find find, int* error = nullptr);

    EmulatorConnection& connection_;
    std::mutex mutex_;
    std::map<std::string, bool> admittedTargets_;
    std::mutex cacheMutex_;
    PlugWatch plugs_;
    std::optional<Topology> cache_;
    std::vector<std::string> cacheLeftOut_;  // the lines of what cache_ left out
    // The letters' targets in cache_, A to Z: a command's look-up does not search the snapshot.
    std::array<std::optional<LetterTarget>, 26> letters_;
};

}  // namespace platform::emulated
