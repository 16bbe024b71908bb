// A device's identification texts, each NUL-terminated and zero-filled, as the device
// object fills them from its information page and USB strings.
#pragma once

#include <cstdint>

class CDevString {
public:
    CDevString() { Clear(); }
    virtual ~CDevString() = default;

    // Empties the nine texts and zeroes controllerId.
    void Clear();

    char vendor[9];
    char product[17];
    char revision[5];
    char manufacturer[25];
    char productName[25];
    char serialNumber[129];
    char firmwareVersion[9];  // "%02X.%02X.%02X"
    char vidText[5];          // "%02X%02X", high byte first
    char pidText[5];
    std::uint32_t controllerId;
};
