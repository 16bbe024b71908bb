// One drive the wrapper has found: its adapter's serial, its two letters, its HID node and
// a copy of its hidden store.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace disk {

inline constexpr std::size_t kHiddenStoreSize = 12288;
inline constexpr char kLetterUnknown = static_cast<char>(0xFF);

// A letter is there only when its byte is above 0 as a signed byte: 0 and 0xFF are none.
inline bool HasLetter(char letter)
{
    return static_cast<signed char>(letter) > 0;
}

struct DeviceHdd {
    DeviceHdd(std::string adapterSerial, std::string hidPath)
        : serial(std::move(adapterSerial)), devname(std::move(hidPath))
    {
        hiddenCache.fill(0xF5);
    }

    std::string serial;                    // never empty
    char publicLetter = kLetterUnknown;    // the CD-ROM volume; 0 when the adapter has none
    char securityLetter = kLetterUnknown;  // the disk volume
    std::string devname;                   // the adapter's HID node, refreshed by every listing
    std::array<std::uint8_t, kHiddenStoreSize> hiddenCache{};
    bool cacheValid = false;
};

}  // namespace disk
