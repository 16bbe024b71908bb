#include "families/f5304/api/FormatTargetHold.h"

namespace f5304 {

FormatTargetHold::~FormatTargetHold()
{
    if (!held_) return;
    CUDVDevice_Base::UnlockVolume(handle_);
    CUDVDevice_Base::CloseVolume(handle_);
    if (letter_ != 0) device_.SetTarget(letter_, kNoHandle);
}

std::uint32_t FormatTargetHold::Take(char volumeLetter)
{
    const std::uint8_t kind = device_.GetKind();
    if (kind == kTargetHandle) return 0;
    if (kind != kTargetLetter && kind != kTargetHidPath) return 1;
    if (held_ || volumeLetter == 0) return 0;
    const std::uint32_t opened = CUDVDevice_Base::OpenLockedVolume(volumeLetter, &handle_);
    if (opened == CUDVDevice_Base::kNoVolume) return 0;
    if (opened == CUDVDevice_Base::kVolumeHeldElsewhere || opened == CUDVDevice_Base::kVolumeStillMounted) {
        return kBusy;
    }
    if (opened != 0) return opened;
    held_ = true;
    // By letter the drive is reached through its volume, which the hold now keeps: the
    // commands go through the held handle. A HID path does not pass through the volume.
    if (kind == kTargetLetter) {
        letter_ = device_.GetLetter();
        device_.SetTarget(letter_, handle_);
    }
    return 0;
}

}  // namespace f5304
