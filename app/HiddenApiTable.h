// The entry points of the hidden-area settings library, resolved by name from the
// library a device session loaded; valid only while that library stays loaded.
#pragma once

#include <array>
#include <string_view>

#include "hiddenapi/OrvHiddenApi.h"
#include "platform/Library.h"

namespace tolvane {

class HiddenApiTable {
public:
    // Looks up all 18 names in their order and only then checks them: every one must
    // be there, although the program calls only five. On failure the table is empty.
    bool Resolve(const platform::Library& library);
    void Clear() { entries_.fill(nullptr); }

    HiddenApiInitializeFn Initialize() const { return Entry<HiddenApiInitializeFn>(kInitialize); }
    HiddenApiReleaseFn ReleaseHidenApi() const { return Entry<HiddenApiReleaseFn>(kReleaseHidenApi); }
    HiddenApiSetStringFn SetStringProperty() const { return Entry<HiddenApiSetStringFn>(kSetStringProperty); }
    HiddenApiGetStringFn GetStringProperty() const { return Entry<HiddenApiGetStringFn>(kGetStringProperty); }
    HiddenApiWipeFn WipeProperty() const { return Entry<HiddenApiWipeFn>(kWipeProperty); }

private:
    // Positions in kHiddenApiNames of the five the program calls.
    enum Index { kInitialize = 0, kReleaseHidenApi = 2, kSetStringProperty = 7, kGetStringProperty = 8, kWipeProperty = 15 };
    static_assert(std::string_view(kHiddenApiNames[kInitialize]) == "Initialize");
    static_assert(std::string_view(kHiddenApiNames[kReleaseHidenApi]) == "ReleaseHidenApi");
    static_assert(std::string_view(kHiddenApiNames[kSetStringProperty]) == "SetStringProperty");
    static_assert(std::string_view(kHiddenApiNames[kGetStringProperty]) == "GetStringProperty");
    static_assert(std::string_view(kHiddenApiNames[kWipeProperty]) == "WipeProperty");

    template <class Fn>
    Fn Entry(Index index) const
    {
        return reinterpret_cast<Fn>(entries_[index]);
    }

    std::array<void*, std::size(kHiddenApiNames)> entries_{};
};

}  // namespace tolvane
