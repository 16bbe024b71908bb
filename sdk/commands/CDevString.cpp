/*
 * Resets the identification texts to all zeros. Each array is cleared by itself because the class
 * has virtual functions: a memset over the whole object would destroy its vtable pointer.
 */
#include "sdk/commands/CDevString.h"

#include <cstring>

void CDevString::Clear()
{
    std::memset(vendor, 0, sizeof vendor);
    std::memset(product, 0, sizeof product);
    std::memset(revision, 0, sizeof revision);
    std::memset(manufacturer, 0, sizeof manufacturer);
    std::memset(productName, 0, sizeof productName);
    std::memset(serialNumber, 0, sizeof serialNumber);
    std::memset(firmwareVersion, 0, sizeof firmwareVersion);
    std::memset(vidText, 0, sizeof vidText);
    std::memset(pidText, 0, sizeof pidText);
    controllerId = 0;
}
