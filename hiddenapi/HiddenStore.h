// The store on a wrapper's hidden area, kept in two copies. A write goes to the copy
// that does not hold the newest valid generation, is read back and compared, and
// counts exactly when the copy now holds its header and records, so that its result
// agrees with what the next Load takes: a write torn before that leaves the other copy
// to be found.
#pragma once

#include <cstdint>

#include "frame/IDeviceWrapper.h"
#include "hiddenapi/Property.h"
#include "hiddenapi/StoreGeometry.h"
#include "platform/SecureBytes.h"

namespace hiddenapi {

class HiddenStore {
public:
    HiddenStore(IHiddenStograge& device, StoreGeometry geometry) : device_(device), geometry_(geometry) {}

    // Reads both copies and takes the valid one of the higher generation; blank
    // copies make an empty store. 0, HIDDENAPI_E_DEVICE_IO or HIDDENAPI_E_STORE_CORRUPT.
    int Load(PropertyMap* properties);
    bool Fits(const PropertyMap& properties) const;
    // Writes the properties as the next generation. 0, HIDDENAPI_E_STORE_FULL or
    // HIDDENAPI_E_DEVICE_IO; after a failure the newest copy is still the one before.
    int Write(const PropertyMap& properties);

private:
    bool ReadUnits(unsigned char* buffer, unsigned int count, unsigned int first);
    // The read of a 3111/3100 factory drive: SetHiddenPassword once, then one retry.
    bool ReadAll(platform::SecureBytes* bytes);

    IHiddenStograge& device_;
    StoreGeometry geometry_;
    std::uint64_t generation_ = 0;
    int newest_ = -1;  // the copy holding generation_, -1 while neither does
};

}  // namespace hiddenapi
