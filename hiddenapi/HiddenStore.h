// The store on a wrapper's hidden area, kept in two copies. A write goes to the copy
// that does not hold the newest valid generation and counts only when the device took
// every unit of it and the whole copy reads back as written: its header and records,
// and the zeros after them, so that no byte the copy held before (a wiped value's
// among them) is left. A write that does not count may still have landed: the caller
// loads the store again to learn which copy is the newest now.
#pragma once

#include <array>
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
    // A copy may hold bytes no generation accounts for: one damaged or written in part, bytes
    // past a copy's records, or a property of the older copy that the newer lacks (a wipe
    // that did not reach it). Cleared for a copy by a write that counts.
    bool HoldsResidue() const { return residue_[0] || residue_[1]; }
    // Writes the properties as the next generation. 0, HIDDENAPI_E_STORE_FULL or
    // HIDDENAPI_E_DEVICE_IO; after HIDDENAPI_E_DEVICE_IO the drive may hold either
    // generation (Load tells), the other copy still holds the one before.
    int Write(const PropertyMap& properties);
    // This store may have changed the hidden area's protection on the drive: it set the
    // hidden domain's passwords, or read units that a drive as delivered has unprotected
    // (which protects them).
    bool MayHaveChangedProtection() const { return protectionChanged_; }

private:
    bool ReadUnits(unsigned char* buffer, unsigned int count, unsigned int first);
    // The read of a 3111/3100 factory drive: SetHiddenPassword once, then one retry.
    bool ReadAll(platform::SecureBytes* bytes);
    // The first unit, then the rest; when the first reads blank, the rest are protected in
    // one call before they are read, instead of one protection per unit.
    bool ReadFirstUnitFirst(unsigned char* buffer, unsigned int units);

    IHiddenStograge& device_;
    StoreGeometry geometry_;
    std::uint64_t generation_ = 0;
    int newest_ = -1;  // the copy holding generation_, -1 while neither does
    std::array<bool, 2> residue_{};
    bool protectionChanged_ = false;
    bool allProtected_ = false;  // a load read a first unit that is not blank
};

}  // namespace hiddenapi
