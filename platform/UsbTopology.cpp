/*
 * Admits a device only when its vendor matches and its product ID equals a listed one exactly.
 */
#include "platform/UsbTopology.h"

namespace platform {

bool IsAdmittedProduct(std::uint16_t vendorId, std::uint16_t productId)
{
    if (vendorId != kVardexVendorId) return false;
    for (const std::uint16_t p : kAdmittedProducts) {
        if (p == productId) return true;
    }
    return false;
}

}  // namespace platform
