// What USB discovery hands its caller: the devices found, and the drive query that asks
// for the letters and logical units of one of them.
#pragma once

#include <array>
#include <cstdint>

struct UsbIdPair {
    std::uint16_t productId = 0;
    std::uint16_t vendorId = 0;
};

enum UsbFamily : std::uint8_t {
    kFamilyFF = 1,  // FF command group, HID header mode "TORM"
    kFamilyF3 = 2,  // F3 command group, HID header mode "PMAP"
};

struct DiscoveredDevices {
    static constexpr std::uint32_t kMaxDevices = 32;
    static constexpr std::uint32_t kPathSize = 1024;
    static constexpr std::uint32_t kSerialSize = 128;

    std::uint8_t count = 0;
    // The IDs the device reports now (after a mode switch, those read after it).
    std::array<UsbIdPair, kMaxDevices> deviceIds{};
    // The IDs of its other mode.
    std::array<UsbIdPair, kMaxDevices> otherModeIds{};
    // NUL-terminated HID node (filled in HID passes only) and serial (string descriptor 3).
    std::array<std::array<char, kPathSize>, kMaxDevices> hidPaths{};
    std::array<std::array<char, kSerialSize>, kMaxDevices> serials{};
    std::array<std::uint8_t, kMaxDevices> switched{};   // recorded as already switched
    std::array<std::uint8_t, kMaxDevices> fullSpeed{};  // its second pipe's max packet size is 64
    std::array<std::uint8_t, kMaxDevices> family{};     // UsbFamily, the HID header mode
    // The low bytes of the first two characters of string descriptor 4, then zeros.
    std::array<std::array<std::uint8_t, 16>, kMaxDevices> marks{};
};

// In: the device's IDs and serial. Out: letters and units indexed by logical unit
// (0-7; '?' for a unit without a letter), and their count.
struct DriveQuery {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::array<char, 128> serial{};
    std::array<std::uint8_t, 8> letters{};
    std::array<std::uint8_t, 8> luns{};
    std::uint8_t count = 0;
};
