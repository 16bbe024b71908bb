// The properties in memory: what the store holds (committed) and the changes not yet
// written (pending). A failed write drops the pending changes. Wiping a stored
// property owes a write to each of the two copies, so its old bytes leave both.
#pragma once

#include "hiddenapi/Property.h"

namespace hiddenapi {

class PropertyCache {
public:
    // After a load: the store's properties, nothing pending.
    void Reset(PropertyMap stored);
    // Drops everything; the values' bytes are wiped.
    void Clear();

    const Property* Find(int id) const;
    // False when the property already holds exactly this.
    bool Set(int id, Property property);
    // False when the property is absent.
    bool Remove(int id);
    // Both copies are to be overwritten: they may hold bytes of a wiped value.
    void OweScrubs() { pendingScrubs_ = 2; }

    const PropertyMap& Pending() const { return pending_; }
    // The pending properties differ from the store, or a copy still holds wiped bytes.
    bool NeedsWrite() const { return dirty_ || pendingScrubs_ > 0; }
    // One copy now holds the pending properties.
    void Written();
    // A write failed and nothing is known of the drive: the pending changes go.
    void Rollback();
    // A write failed and the store read back as stored: that is what the session holds
    // now. Wiped bytes that were owed to a copy are owed to both again, since the failed
    // write may have left them in either.
    void Reload(PropertyMap stored);

private:
    PropertyMap committed_;
    PropertyMap pending_;
    bool dirty_ = false;
    int committedScrubs_ = 0;  // copies that may still hold a wiped value
    int pendingScrubs_ = 0;
};

}  // namespace hiddenapi
