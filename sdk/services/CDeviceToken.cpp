/*
 * Clears a device record and looks up a drive letter in it; the constructor and destructor both
 * run Clear.
 */
#include "sdk/services/CDeviceToken.h"

#include <algorithm>
#include <cctype>
#include <cstring>

// A new field must be cleared here too, since the constructor sets nothing else.
void CDeviceToken::Clear()
{
    std::memset(letters, 0, sizeof letters);
    letterCount = 0;
    std::memset(reserved32, 0, sizeof reserved32);
    layoutCode = 0;
    firmwareType = 0;
    u32Flag = 0;
    std::memset(serial, 0, sizeof serial);
    vid = 0;
    pid = 0;
    std::memset(hidPath, 0, sizeof hidPath);
    channelMode = 0;
    reservedFlag = 0;
    std::memset(pageCache, 0, sizeof pageCache);
    std::memset(usbLocation, 0, sizeof usbLocation);
}

int CDeviceToken::HasDriveLetter(char letter) const
{
    const auto wanted = std::toupper(static_cast<unsigned char>(letter));
    // The clamp keeps a letterCount above 8 from reading past the array.
    const std::uint32_t n = std::min(letterCount, kMaxLetters);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (letters[i] != 0 && std::toupper(static_cast<unsigned char>(letters[i])) == wanted) return 1;
    }
    return 0;
}
