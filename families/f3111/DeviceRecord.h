// What the wrapper keeps per enumerated device: its layout, its device information, three
// secure-session slots and the last domain status read on each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "families/f3111/api/Dov32Records.h"

namespace f3111 {

// Slot 0 the secure partition, 1 the CD-ROM update, 2 the hidden area.
inline constexpr int kSessionSlots = 3;

struct SessionSlot {
    bool open = false;
    // A take-back's release went unanswered or was refused: the drive may have ended the
    // session already, so no session is opened on it again; the next one opened on the slot,
    // or its end, releases it once more and drops it.
    bool releasePending = false;
    _TUDV32SSHandleInfo handle{};
};

struct DomainSlot {
    bool valid = false;
    _TUDV32DomainInfo info{};
};

struct DeviceRecord {
    static constexpr std::uint32_t kLayoutCdRom = 21;   // a CD-ROM letter, no public letter
    static constexpr std::uint32_t kLayoutPublic = 33;  // a public-area letter

    explicit DeviceRecord(std::uint32_t layout);
    ~DeviceRecord();

    // The domain a slot's session opens on, by layout.
    std::uint8_t SessionDomainIndex(int slot) const;
    // Zeroed handle with the slot's domain index, closed.
    void ResetSession(int slot);
    void ResetDomain(int slot);
    void ClearDeviceInfo();

    std::uint32_t layoutKind;
    _TUDV32DeviceInfo deviceInfo{};
    SessionSlot sessions[kSessionSlots];
    DomainSlot domains[kSessionSlots];
};

// One enumerated device: its letters in the order CD-ROM, public area, secure area.
struct DeviceEntry {
    std::unique_ptr<DeviceRecord> record;
    std::string letters;
    char secureLetter = 0;  // 0 when the device has no secure area
};

}  // namespace f3111
