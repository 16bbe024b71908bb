/*
 * Keeps two property maps, one as last stored and one with later changes on top, so a failed write
 * is undone by copying the first over the second. Lookups and edits use the second.
 */
#include "hiddenapi/PropertyCache.h"

namespace hiddenapi {

void PropertyCache::Reset(PropertyMap stored)
{
    committed_ = std::move(stored);
    pending_ = committed_;
    dirty_ = false;
    committedScrubs_ = pendingScrubs_ = 0;
}

void PropertyCache::Clear()
{
    Reset({});
}

const Property* PropertyCache::Find(int id) const
{
    const auto it = pending_.find(id);
    return it == pending_.end() ? nullptr : &it->second;
}

bool PropertyCache::Set(int id, Property property)
{
    const auto it = pending_.find(id);
    if (it != pending_.end() && it->second == property) return false;
    pending_.insert_or_assign(id, std::move(property));
    dirty_ = true;
    return true;
}

bool PropertyCache::Remove(int id)
{
    if (pending_.erase(id) == 0) return false;
    dirty_ = true;
    // An id that is only pending owes no scrubs.
    if (committed_.count(id)) pendingScrubs_ = 2;
    return true;
}

void PropertyCache::Written()
{
    committed_ = pending_;
    dirty_ = false;
    // After a wipe the count goes 2, 1, 0, so NeedsWrite stays true for a second write though
    // dirty_ is already false.
    if (pendingScrubs_ > 0) --pendingScrubs_;
    committedScrubs_ = pendingScrubs_;
}

void PropertyCache::Rollback()
{
    pending_ = committed_;
    dirty_ = false;
    pendingScrubs_ = committedScrubs_;
}

void PropertyCache::Reload(PropertyMap stored)
{
    // Taken before Reset, which zeroes both counts.
    const bool owed = pendingScrubs_ > 0 || committedScrubs_ > 0;
    Reset(std::move(stored));
    committedScrubs_ = pendingScrubs_ = owed ? 2 : 0;
}

}  // namespace hiddenapi
