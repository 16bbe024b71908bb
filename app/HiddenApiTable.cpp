/*
 * Fills the table by position from the name list and accepts it only when complete.
 */
#include "app/HiddenApiTable.h"

#include <algorithm>

#include "app/LoaderLog.h"

namespace tolvane {

bool HiddenApiTable::Resolve(const platform::Library& library)
{
    for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i] = library.Symbol(kHiddenApiNames[i]);
    if (std::find(entries_.begin(), entries_.end(), nullptr) == entries_.end()) return true;
    LoaderLog::Append("failed to get at list a symbol from DeviceWrapper");
    // Drops the entries that were found, so a partly filled table is never left for a caller.
    Clear();
    return false;
}

}  // namespace tolvane
