// Where a family keeps the store's two copies in its hidden area.
#pragma once

#include <cstddef>
#include <optional>

namespace hiddenapi {

struct StoreGeometry {
    unsigned int unitSize;      // bytes per unit of WriteHidden / ReadHidden
    unsigned int unitsPerCopy;  // copy i fills units [i * unitsPerCopy, (i + 1) * unitsPerCopy),
                                // an erase unit of its own
    bool unlockToRead;          // a factory drive reads its hidden area only after SetHiddenPassword
    bool protectsOnTransfer;    // a transfer protects a page that has no protection yet, one by one

    std::size_t CopyBytes() const { return std::size_t{unitSize} * unitsPerCopy; }
};

// By IDeviceWrapper::GetControllerType; nothing for a family without a hidden store.
std::optional<StoreGeometry> GeometryFor(int controllerType);

}  // namespace hiddenapi
