// The 5304 SDK's device object: the shared FF03 device object aimed at one drive (a drive
// letter, an open handle or a HID path, exchanges kept apart by the SDK itself, so without
// the named mutex), with the fingerprint drive's authentication: the key exchange with a
// fresh key pair bound to 0x8F mode 4, the answer with the device-authentication key, the
// unlock and relock of the authenticated state, and the CD-ROM area's exchange.
//
// Results: 0; 1 bad argument; 128-139 the exchange step that failed; 227 the session key
// refused; 228 the answer not taken; 21, 70, 72, 73 of the unlock (below).
#pragma once

#include <cstdint>

#include "families/f5304/api/FpdDevice.h"
#include "sdk/services/CUDVDevice.h"
#include "sdk/services/ServiceSettings.h"

namespace f5304 {

// What the device object takes from the SDK state.
struct FpdDeviceKeys {
    const std::uint8_t* authKey = nullptr;  // the 64-byte device-authentication key, or null when none is loaded
    std::uint32_t frameTaps = 0;
    const services::ControllerKeyPins* pins = nullptr;  // null: any device key
};

class CUDVDevice_FPD : public CUDVDevice, public FpdDevice {
public:
    explicit CUDVDevice_FPD(const FpdDeviceKeys& keys);

    // FpdDevice.
    std::uint32_t Send(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer, std::uint32_t length,
                       std::uint32_t timeoutSeconds) override;
    // State 0 sends nothing; 1 always authenticates, 2 and 3 only when anyway is set. 21 the
    // lock state or the last error unreadable; 73 no device-authentication key (nothing sent);
    // refused: 72 (last error 143/1), 73 (143/2), else 70.
    int UnlockWithDeviceKey(bool anyway, std::uint8_t* key, std::uint32_t* keyLength, std::uint8_t* lockState,
                            std::uint32_t* firmwareClass) override;
    int LockState() override { return GetLockState(nullptr); }
    // States 2 and 3, and an unreadable one, get FF 8F 00 03 00 (its result ignored). 0, or 21.
    int RelockFrom(int state) override;
    platform::Clock& WaitClock() override { return timer.GetClock(); }

    // Pass-through when the process may send vendor commands (VendorCommandAccess) and
    // forceHid is clear; otherwise the target kind becomes 3 (HID path). 0.
    std::uint32_t CheckAccessRights(std::uint8_t* allowed);
    std::uint32_t FrameTaps() const override { return keys_.frameTaps; }

    // "RD" byte 74 bits 0-1: 0 both set, 1 none, 2 bit 0, 3 bit 1; -1 when unreadable.
    int GetLockState(std::uint32_t* firmwareClass) const;
    // The exchange with a fresh pair (FF 8B 00 8F 04, FF 8A answering 4), or with the
    // caller's 192-byte record n, e, d (FF 8B 00 <purpose> 02, answering 2).
    std::uint32_t KeyExchange(std::uint8_t* key, std::uint32_t* keyLength);
    std::uint32_t KeyExchangeCd(std::uint8_t* key, std::uint32_t* keyLength, std::uint8_t purpose,
                                const std::uint8_t* record);
    std::uint32_t CancelAuthentication() const;
    // Mode 2: the digest form, encrypted once; other modes the key itself, 256 passes (FF 8F 00 02 00).
    int SendAuthResponse(const std::uint8_t* authKey, const std::uint8_t* sessionKey, std::uint32_t keyLength,
                         std::uint32_t mode);
    // Up to three exchanges 1000 ms apart, then the answer; FF 89 after a failure.
    int Authenticate(const std::uint8_t* authKey, std::uint8_t* sessionKey, std::uint32_t* keyLength, std::uint32_t mode);
    // The record's pair must hold for the test number T (2); then up to three exchanges;
    // after the last, 3 when the controller's last error is a handshake step (128-143).
    int AuthenticateCd(std::uint8_t* sessionKey, std::uint32_t* keyLength, std::uint8_t purpose,
                       const std::uint8_t* modulus, const std::uint8_t* publicExponent,
                       const std::uint8_t* privateExponent);
    // FF 02 01: code and status words.
    std::uint32_t ReadLastError(std::uint16_t* code, std::uint16_t* status) const;

    // Partition table after the busy wait: 0, 1 error, 2 still busy.
    std::uint32_t WaitReady(std::uint8_t* table) { return WaitWhileBusy(table); }
    // Memory word 12: 0, or 4.
    std::uint32_t ReadMemoryWord(std::uint32_t* value) const { return GetStatusU32(value); }

    // exFAT on area over this object's target as it is, with no volume handling of its own
    // (its caller holds the volume, as for ReformatVolume; FpdFormat.cpp): 1 when the
    // total is 0 or cannot hold the volume; else 0 or the first failing write's code.
    std::uint32_t FormatExFat(std::uint32_t totalSectors, std::uint32_t area, const char* label);
    // FAT32's reserved count from the drive's pages (Fat32ReservedCount); 0 when the "RD" or
    // the untagged page cannot be read.
    std::uint32_t GetFat32ReservedCount(std::uint32_t fatSectors, std::uint32_t hiddenSectors,
                                        std::uint32_t clusterSectors) const;

protected:
    services::ControllerKeyPins ExchangePins() const override;

private:
    template <class Exchange>
    std::uint32_t Retried(Exchange exchange);

    FpdDeviceKeys keys_;
};

}  // namespace f5304
