#include "families/f5304/api/FormatTargetHold.h"

namespace f5304 {
namespace {

constexpr std::uint32_t kBusy = 50;

}  // namespace

FormatTargetHold::~FormatTargetHold()
{
    if (!held_) return;
    CUDVDevice_Base::UnlockAndCloseVolume(&handle_);
    device_.SetTarget(letter_, kNoHandle);
}

std::uint32_t FormatTargetHold::Take()
{
    switch (device_.GetKind()) {
        case kTargetLetter:
            if (held_) return 0;
            letter_ = device_.GetLetter();
            if (const std::uint32_t opened = CUDVDevice_Base::OpenLockedVolume(letter_, &handle_); opened != 0) {
                // 240-242: no volume, or one held or kept mounted by another: in use.
                return opened >= 240 && opened <= 242 ? kBusy : opened;
            }
            held_ = true;
            device_.SetTarget(letter_, handle_);
            return 0;
        case kTargetHandle:
        case kTargetHidPath: return 0;
        default: return 1;
    }
}

}  // namespace f5304
