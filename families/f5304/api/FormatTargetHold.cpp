#include "families/f5304/api/FormatTargetHold.h"

namespace f5304 {

FormatTargetHold::~FormatTargetHold()
{
    if (!held_) return;
    CUDVDevice_Base::UnlockVolume(handle_);
    CUDVDevice_Base::CloseVolume(handle_);
    device_.SetTarget(letter_, kNoHandle);
}

std::uint32_t FormatTargetHold::Take(char volumeLetter)
{
    switch (device_.GetKind()) {
        case kTargetLetter: {
            if (held_ || volumeLetter == 0) return 0;
            letter_ = device_.GetLetter();
            const std::uint32_t opened = CUDVDevice_Base::OpenLockedVolume(volumeLetter, &handle_);
            if (opened == CUDVDevice_Base::kNoVolume) return 0;
            if (opened == CUDVDevice_Base::kVolumeHeldElsewhere || opened == CUDVDevice_Base::kVolumeStillMounted) {
                return kBusy;
            }
            if (opened != 0) return opened;
            held_ = true;
            device_.SetTarget(letter_, handle_);
            return 0;
        }
        case kTargetHandle:
        case kTargetHidPath: return 0;
        default: return 1;
    }
}

}  // namespace f5304
