// The host's view of a volume domain while a call changes it: its drive letter found,
// the volume held and dismounted, then released and the unit waited for.
#pragma once

#include <cstdint>

#include "sdk/commands/DeviceHandle.h"
#include "sdk/services/CUDVDevice.h"

namespace f3111 {

class DomainVolume {
public:
    explicit DomainVolume(CUDVDevice& device) : device_(device) {}
    ~DomainVolume() { Unhold(); }
    DomainVolume(const DomainVolume&) = delete;
    DomainVolume& operator=(const DomainVolume&) = delete;

    // The letter of the domain on the token's device (not for a HID path): 0; 19 no
    // device; 10 no letter; 80 a drive that is not removable.
    std::uint32_t Find(char token, std::uint8_t domain);
    // Holds and dismounts the volume (unless every device goes over HID) and targets it:
    // 0, or 240 open, 241 hold, 242 dismount refused.
    std::uint32_t Hold(char token);
    // Releases a held volume; 243 when the release failed.
    std::uint32_t Unhold();
    // After a change of a volume domain: targets its letter and waits for the unit.
    void WaitReady(char token);
    // After a logout of a volume domain: the same, until the unit reports not ready.
    void WaitUntilNotReady(char token);
    bool Found() const { return letter_ != 0; }
    // A domain the host sees as a volume (all but 131, 254 and 255).
    static bool HostVolume(std::uint8_t domain) { return domain != 131 && domain != 254 && domain != 255; }
    // A session call's answer for a volume step: 104 for 240-242, 0 for 243.
    static std::uint32_t SessionResult(std::uint32_t result);

    bool HidTarget() const;

private:
    char Letter(char token) const { return letter_ != 0 ? letter_ : token; }

    CUDVDevice& device_;
    char letter_ = 0;
    DeviceHandle volume_ = kNoHandle;
};

}  // namespace f3111
