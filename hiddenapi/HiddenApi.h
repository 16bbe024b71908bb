// The library's one instance: the borrowed wrapper, the store on it and the property
// cache, behind a re-entrant mutex. Calls that come back in from inside the
// instance's own device call (a wrapper's shared-session callback, on the same
// thread) may read the cache; changes then answer HIDDENAPI_E_BUSY.
// A session holds its drive's settings lock from Initialize to Release: every write
// builds on the load, so no other process may write the store in between.
#pragma once

#include <mutex>
#include <optional>

#include "frame/IDeviceWrapper.h"
#include "hiddenapi/HiddenStore.h"
#include "hiddenapi/PropertyCache.h"
#include "platform/NamedMutex.h"

namespace hiddenapi {

class HiddenApi {
public:
    static HiddenApi& Instance();

    int Initialize(IDeviceWrapper* wrapper);
    int InitHiddenArea();
    void Release();

    int Set(int id, Property property);
    // A copy of the value of a property of this type.
    int Get(int id, PropertyType type, platform::SecureBytes* value);
    int Wipe(int id);
    int SetFlush(bool flush);
    int GetFlush(bool* flush);

private:
    HiddenApi() = default;

    // 0 when a call may go on: reading, or changing (which a device call in progress forbids).
    int Ready(bool change) const;
    // What Initialize or a change answers: a failure of the drive after the store may have
    // changed the hidden area's protection says so.
    int Answer(int result) const;
    // Writes what is pending, or with flush off nothing yet.
    int Commit();
    int Flush();
    // After a write that failed: the session takes what the drive now holds.
    void Resync();
    void ReleaseLocked();

    std::recursive_mutex mutex_;
    std::optional<platform::NamedMutex> driveLock_;  // the session's, across processes
    IDeviceWrapper* wrapper_ = nullptr;
    std::optional<HiddenStore> store_;
    PropertyCache cache_;
    int loadResult_ = 0;  // what reading the store gave; the property calls answer it
    bool flush_ = true;
    bool inDevice_ = false;  // one of our device calls is running
};

}  // namespace hiddenapi
