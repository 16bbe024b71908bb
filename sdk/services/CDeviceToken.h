// The SDK's record of one device: its drive letters (or, for a device reached only over
// HID, the token ids of its LUNs) and what discovery learnt about it.
#pragma once

#include <cstdint>

// The token of LUN `lun` (0-7) of the device at table position `position` (0-30), for a
// device without drive letters: (position + 1) × 8 + lun.
constexpr std::uint8_t DeviceTokenId(std::uint32_t position, std::uint32_t lun)
{
    return static_cast<std::uint8_t>((position + 1) * 8 + (lun % 8));
}

class CDeviceToken {
public:
    static constexpr std::uint32_t kMaxLetters = 8;
    static constexpr std::uint32_t kSerialSize = 128;
    static constexpr std::uint32_t kPathSize = 2048;
    static constexpr std::uint32_t kPageSize = 528;

    CDeviceToken() { Clear(); }
    ~CDeviceToken() { Clear(); }
    CDeviceToken(const CDeviceToken&) = default;
    CDeviceToken& operator=(const CDeviceToken&) = default;

    void Clear();
    // 1 when one of the first letterCount letters (at most 8) is the letter, ignoring case.
    int HasDriveLetter(char letter) const;

    char letters[kMaxLetters];  // slot i = LUN i; 0 = empty
    std::uint32_t letterCount;
    std::uint8_t reserved32[32];
    std::uint32_t layoutCode;
    std::uint16_t firmwareType;
    std::uint8_t u32Flag;
    char serial[kSerialSize];
    std::uint16_t vid;
    std::uint16_t pid;
    char hidPath[kPathSize];
    std::uint8_t channelMode;  // 1 "TORM", 2 "PMAP"
    std::uint8_t reservedFlag;
    std::uint8_t pageCache[kPageSize];
    std::uint8_t usbLocation[64];
};
