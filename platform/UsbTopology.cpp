#include "platform/UsbTopology.h"

namespace platform {

bool IsAdmittedProduct(std::uint16_t vendorId, std::uint16_t productId)
{
    if (vendorId != kVardexVendorId) return false;
    switch (productId) {
    case 0x3100:
    case 0x3111:
    case 0x5104:
    case 0x5304:
    case 0x6000: return true;
    default: return false;
    }
}

}  // namespace platform
