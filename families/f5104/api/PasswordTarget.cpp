#include "families/f5104/api/PasswordTarget.h"

#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/PartitionSteps.h"

namespace f5104 {
namespace {

constexpr std::uint32_t kNoSecureLayout = 3;

}  // namespace

std::uint32_t PasswordTarget::Word(int i) const
{
    const std::uint8_t* p = status + 4 * i;
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t OpenPasswordTarget(char token, DWORD target, CUDVDevice& device, PasswordTarget* out,
                                 const TargetOpen& open)
{
    out->target = target;
    const std::uint32_t opened = OpenWithLayout(token, device, &out->layout, &out->layoutCode, open.wake);
    if (opened != kDovOk) return opened;
    if (target == kSecureTarget) {
        if (out->layoutCode == kNoSecureLayout || (open.noSingleLun && out->layoutCode == kSingleLunLayout) ||
            out->layout.secure < 0) {
            return kDovNotInTable;
        }
        out->partition = static_cast<std::uint8_t>(out->layout.secure);
    } else if (target == kHiddenTarget) {
        out->partition = kHiddenPartition;
        std::uint32_t word = 1;
        if (open.hiddenWord && device.ReadStatusWord(&word) != 0) return kDovTableUnreadable;
        if (word == 0) return kDovNoArea;
    } else {
        return kDovBadArgument;
    }
    if (open.readStatus && device.GetPasswordStatus(out->partition, out->status) != 0) return kDovTableUnreadable;
    return kDovOk;
}

}  // namespace f5104
