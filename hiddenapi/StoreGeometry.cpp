#include "hiddenapi/StoreGeometry.h"

namespace hiddenapi {

std::optional<StoreGeometry> GeometryFor(int controllerType)
{
    switch (controllerType) {
    case 3:  // disk family: 256-byte chunks erased 16 at a time; sectors 0 and 1
        return StoreGeometry{256, 16, false, false};
    case 6:  // 5104 and fingerprint flash: 512-byte pages 0 to 15, each protected by the
    case 12:  // wrapper's password when a transfer first finds it unprotected
        return StoreGeometry{512, 8, false, true};
    case 10:  // 3100 and 3111 flash: the same pages in a hidden domain that a factory
    case 11:  // drive opens only after SetHiddenPassword
        return StoreGeometry{512, 8, true, false};
    default:
        return std::nullopt;
    }
}

}  // namespace hiddenapi
