#include "hiddenapi/HiddenStore.h"

#include <algorithm>
#include <array>

#include "hiddenapi/OrvHiddenApi.h"
#include "hiddenapi/StoreFormat.h"

namespace hiddenapi {
namespace {

// A null status means the family does nothing for the call; what it left is checked
// by what is read.
bool Succeeded(const IDWStatusPtr& status)
{
    return !status || status->IsOk();
}

// The copy's bytes past its header and records are zeros, as a whole write leaves them.
bool ZeroPastRecords(const unsigned char* copy, std::size_t size, const PropertyMap& properties)
{
    return std::all_of(copy + std::min(EncodedSize(properties), size), copy + size,
                       [](unsigned char b) { return b == 0; });
}

// Generations compare as serial numbers, so the step past the largest value still counts as newer.
bool Newer(std::uint64_t a, std::uint64_t b)
{
    return static_cast<std::int64_t>(a - b) > 0;
}

}  // namespace

bool HiddenStore::ReadUnits(unsigned char* buffer, unsigned int count, unsigned int first)
{
    return Succeeded(device_.ReadHidden(buffer, count, first));
}

bool HiddenStore::ReadAll(platform::SecureBytes* bytes)
{
    const unsigned int units = 2 * geometry_.unitsPerCopy;
    bytes->assign(2 * geometry_.CopyBytes(), 0);
    if (geometry_.protectsOnTransfer) return ReadFirstUnitFirst(bytes->data(), units);
    if (ReadUnits(bytes->data(), units, 0)) return true;
    if (!geometry_.unlockToRead) return false;
    protectionChanged_ = true;  // whatever it answers, the drive may have taken it
    if (!Succeeded(device_.SetHiddenPassword(0, units, false))) return false;
    return ReadUnits(bytes->data(), units, 0);
}

// A store is written only after a load read every unit, and so protected it: a first unit
// that is not blank means that none is unprotected. A blank one is a drive as delivered, or
// one whose units an earlier load protected (the call then protects nothing and fails); the
// reads protect whatever the call left.
bool HiddenStore::ReadFirstUnitFirst(unsigned char* buffer, unsigned int units)
{
    const bool read = ReadUnits(buffer, 1, 0);
    if (read && !IsBlank(buffer, geometry_.unitSize)) allProtected_ = true;
    if (!allProtected_) {
        protectionChanged_ = true;  // the first unit's own read may have protected it
        if (read) device_.SetHiddenPassword(1, units - 1, true);
    }
    return read && ReadUnits(buffer + geometry_.unitSize, units - 1, 1);
}

int HiddenStore::Load(PropertyMap* properties)
{
    platform::SecureBytes bytes;
    if (!ReadAll(&bytes)) return HIDDENAPI_E_DEVICE_IO;
    std::array<StoreImage, 2> images;
    std::array<CopyState, 2> states{};
    for (int i = 0; i < 2; ++i) {
        states[i] = DecodeStore(bytes.data() + i * geometry_.CopyBytes(), geometry_.CopyBytes(), &images[i]);
    }
    const bool valid0 = states[0] == CopyState::kValid;
    const bool valid1 = states[1] == CopyState::kValid;
    for (int i = 0; i < 2; ++i) {
        const unsigned char* copy = bytes.data() + i * geometry_.CopyBytes();
        residue_[i] = states[i] == CopyState::kDamaged ||
                      (states[i] == CopyState::kValid &&
                       !ZeroPastRecords(copy, geometry_.CopyBytes(), images[i].properties));
    }
    if (!valid0 && !valid1) {
        // Two damaged copies cannot come from one torn write: something else wrote here.
        if (states[0] == CopyState::kDamaged && states[1] == CopyState::kDamaged) return HIDDENAPI_E_STORE_CORRUPT;
        generation_ = 0;
        newest_ = -1;
        properties->clear();
        return 0;
    }
    newest_ = valid0 && (!valid1 || !Newer(images[1].generation, images[0].generation)) ? 0 : 1;
    if (valid0 && valid1) {
        const PropertyMap& newer = images[newest_].properties;
        for (const auto& entry : images[1 - newest_].properties) residue_[1 - newest_] |= newer.count(entry.first) == 0;
    }
    generation_ = images[newest_].generation;
    *properties = std::move(images[newest_].properties);
    return 0;
}

bool HiddenStore::Fits(const PropertyMap& properties) const
{
    return EncodedSize(properties) <= geometry_.CopyBytes();
}

int HiddenStore::Write(const PropertyMap& properties)
{
    const auto copy = EncodeStore(generation_ + 1, properties, geometry_.CopyBytes());
    if (!copy) return HIDDENAPI_E_STORE_FULL;
    const int target = newest_ == 0 ? 1 : 0;
    const unsigned int first = target * geometry_.unitsPerCopy;
    residue_[target] = true;  // until the copy reads back whole
    if (!Succeeded(device_.WriteHidden(copy->data(), geometry_.unitsPerCopy, first))) return HIDDENAPI_E_DEVICE_IO;
    platform::SecureBytes back(copy->size(), 0);
    if (!ReadUnits(back.data(), geometry_.unitsPerCopy, first)) return HIDDENAPI_E_DEVICE_IO;
    if (!std::equal(back.begin(), back.end(), copy->begin(), copy->end())) return HIDDENAPI_E_DEVICE_IO;
    residue_[target] = false;
    ++generation_;
    newest_ = target;
    return 0;
}

}  // namespace hiddenapi
