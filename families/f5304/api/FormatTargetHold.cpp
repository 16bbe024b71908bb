#include "families/f5304/api/FormatTargetHold.h"

namespace f5304 {

FormatTargetHold::~FormatTargetHold()
{
    if (!volume_.held()) return;
    volume_.Release();
    device_.SetTarget(letter_, kNoHandle);
}

std::uint32_t FormatTargetHold::Take()
{
    switch (device_.GetKind()) {
        case kTargetLetter:
            letter_ = device_.GetLetter();
            return volume_.Hold(letter_, device_);
        case kTargetHandle:
        case kTargetHidPath: return 0;
        default: return 1;
    }
}

}  // namespace f5304
