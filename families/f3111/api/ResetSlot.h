// The IF2R page's view of the domain a storage reset is asked for, and the page's checks
// before any session.
#pragma once

#include <cstdint>
#include <cstring>

namespace f3111 {

// Slot 1 is domain 254, 2 domain 255, d + 3 disk domain d.
struct If2rSlot {
    static constexpr std::uint32_t kSlots = 8;
    static constexpr std::uint8_t kVolumeKind = 2;
    std::uint8_t page[512] = {};
    std::uint32_t s = 0;

    std::uint32_t U32(std::size_t at) const
    {
        std::uint32_t value;
        std::memcpy(&value, page + at, sizeof value);
        return value;
    }
    std::uint32_t Size() const { return U32(32 + 4 * s); }
    std::uint32_t FormatSize() const { return U32(64 + 4 * s); }
    std::uint8_t Kind() const { return page[96 + s]; }
    std::uint8_t Flags() const { return page[120 + s]; }
    bool LoggedIn() const { return U32(224 + 4 * s) != 0; }
};

// With slot.page read from the drive and the "INFO" page's layout code: kDovOk with slot.s
// chosen, or the API's code for the refusal.
std::uint32_t CheckResetSlot(std::uint8_t mode, std::uint8_t domain, If2rSlot& slot);

}  // namespace f3111
