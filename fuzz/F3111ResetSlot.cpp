// The IF2R page a 0x3111/0x3100 drive answers before a storage reset: byte 0 the "INFO"
// page's layout code, byte 1 the domain asked for, then the 512-byte page (zero padded).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/ResetSlot.h"
#include "fuzz/Require.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    f3111::If2rSlot slot;
    std::copy_n(data + 2, std::min<std::size_t>(size - 2, sizeof slot.page), slot.page);
    const std::uint8_t domain = data[1];
    const std::uint32_t result = f3111::CheckResetSlot(data[0], domain, slot);
    Require(slot.s < f3111::If2rSlot::kSlots, "the chosen slot is one of the page's eight");
    if (result != f3111::kDovOk) return 0;
    const bool hidden = domain == 254 || domain == 255;
    Require(hidden || (domain < slot.page[140] && slot.Kind() == f3111::If2rSlot::kVolumeKind),
            "a disk domain passes only when the drive has it as a volume");
    Require(slot.Size() != 0 && slot.FormatSize() != 0 && !slot.LoggedIn(), "a reset only of a sized, logged-out domain");
    return 0;
}
