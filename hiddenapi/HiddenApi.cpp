#include "hiddenapi/HiddenApi.h"

#include "hiddenapi/DriveLock.h"
#include "hiddenapi/OrvHiddenApi.h"

namespace hiddenapi {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Marks one of the instance's device calls as running, for its scope.
class DeviceCall {
public:
    explicit DeviceCall(bool& running) : running_(running) { running_ = true; }
    ~DeviceCall() { running_ = false; }
    DeviceCall(const DeviceCall&) = delete;
    DeviceCall& operator=(const DeviceCall&) = delete;

private:
    bool& running_;
};

}  // namespace

HiddenApi& HiddenApi::Instance()
{
    static HiddenApi instance;
    return instance;
}

int HiddenApi::Ready(bool change) const
{
    if (wrapper_ == nullptr) return HIDDENAPI_E_NOT_INITIALIZED;
    if (change && inDevice_) return HIDDENAPI_E_BUSY;
    return loadResult_;
}

int HiddenApi::Answer(int result) const
{
    const bool fromDrive = result == HIDDENAPI_E_DEVICE_IO || result == HIDDENAPI_E_STORE_CORRUPT;
    return fromDrive && store_ && store_->MayHaveChangedProtection() ? HIDDENAPI_E_PROTECTION_CHANGED : result;
}

int HiddenApi::Initialize(IDeviceWrapper* wrapper)
{
    Lock lock(mutex_);
    if (inDevice_) return HIDDENAPI_E_BUSY;
    if (wrapper == nullptr) return HIDDENAPI_E_BAD_ARGUMENT;
    ReleaseLocked();
    const auto geometry = GeometryFor(wrapper->GetControllerType());
    if (!geometry) return HIDDENAPI_E_BAD_ARGUMENT;
    wrapper_ = wrapper;
    store_.emplace(*wrapper, *geometry);
    if (const int locked = LockDrive(*wrapper, &driveLock_); locked != 0) {
        loadResult_ = locked;  // the session answers it until Initialize
        return locked;
    }
    PropertyMap stored;
    {
        DeviceCall call(inDevice_);
        loadResult_ = HIDDENAPI_E_BUSY;  // what a call from inside the read sees
        loadResult_ = store_->Load(&stored);
    }
    if (loadResult_ == 0) cache_.Reset(std::move(stored));
    return Answer(loadResult_);
}

int HiddenApi::InitHiddenArea()
{
    Lock lock(mutex_);
    if (wrapper_ == nullptr) return HIDDENAPI_E_NOT_INITIALIZED;
    if (inDevice_) return HIDDENAPI_E_BUSY;
    DeviceCall call(inDevice_);
    const int result = store_->Write({});
    if (result != 0) return Answer(result);
    cache_.Clear();
    loadResult_ = 0;
    return Answer(store_->Write({}));  // the older copy goes too
}

void HiddenApi::Release()
{
    Lock lock(mutex_);
    if (!inDevice_) ReleaseLocked();
}

void HiddenApi::ReleaseLocked()
{
    if (wrapper_ == nullptr) return;
    if (loadResult_ == 0) Flush();  // nobody is left to hear a failure
    cache_.Clear();
    store_.reset();
    driveLock_.reset();
    wrapper_ = nullptr;
    loadResult_ = 0;
    flush_ = true;
}

int HiddenApi::Set(int id, Property property)
{
    Lock lock(mutex_);
    if (const int ready = Ready(true); ready != 0) return Answer(ready);
    PropertyMap next = cache_.Pending();
    next.insert_or_assign(id, property);
    if (!store_->Fits(next)) return HIDDENAPI_E_STORE_FULL;
    if (!cache_.Set(id, std::move(property))) return 0;
    return Answer(Commit());
}

int HiddenApi::Get(int id, PropertyType type, platform::SecureBytes* value)
{
    Lock lock(mutex_);
    if (const int ready = Ready(false); ready != 0) return ready;
    const Property* property = cache_.Find(id);
    if (property == nullptr) return E_HIDDENAPI_PROPERTY_ABSENT;
    if (property->type != type) return HIDDENAPI_E_BAD_ARGUMENT;
    *value = property->value;
    return 0;
}

int HiddenApi::Wipe(int id)
{
    Lock lock(mutex_);
    if (const int ready = Ready(true); ready != 0) return Answer(ready);
    const bool removed = cache_.Remove(id);
    // An absent property's old bytes may outlive a wipe that failed, in this session or an
    // earlier one: both copies are overwritten again.
    if (store_->HoldsResidue()) cache_.OweScrubs();
    if (!removed && !cache_.NeedsWrite()) return 0;
    return Answer(Commit());
}

int HiddenApi::SetFlush(bool flush)
{
    Lock lock(mutex_);
    if (const int ready = Ready(true); ready != 0) return Answer(ready);
    flush_ = flush;
    return Answer(Commit());
}

int HiddenApi::GetFlush(bool* flush)
{
    Lock lock(mutex_);
    if (const int ready = Ready(false); ready != 0) return ready;
    *flush = flush_;
    return 0;
}

int HiddenApi::Commit()
{
    return flush_ ? Flush() : 0;
}

int HiddenApi::Flush()
{
    DeviceCall call(inDevice_);
    while (cache_.NeedsWrite()) {  // twice at most: a wipe owes both copies
        const int result = store_->Write(cache_.Pending());
        if (result != 0) {
            if (result == HIDDENAPI_E_DEVICE_IO) {
                Resync();
            } else {
                cache_.Rollback();
            }
            return result;
        }
        cache_.Written();
    }
    return 0;
}

// The failed write may have landed whole, in part or not at all: the store decides, read
// as the next session will read it. When it cannot be read either, the session answers
// HIDDENAPI_E_DEVICE_IO until Initialize, rather than a value the drive may not hold.
void HiddenApi::Resync()
{
    PropertyMap stored;
    if (store_->Load(&stored) == 0) {
        cache_.Reload(std::move(stored));
        return;
    }
    cache_.Clear();
    loadResult_ = HIDDENAPI_E_DEVICE_IO;
}

}  // namespace hiddenapi
