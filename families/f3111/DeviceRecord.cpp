/*
 * Sets up, resets and wipes the state kept for one device, so that session and domain slots start
 * closed, zeroed and with their structure sizes filled in.
 */
#include "families/f3111/DeviceRecord.h"

#include "platform/SecureBytes.h"

namespace f3111 {

DeviceRecord::DeviceRecord(std::uint32_t layout) : layoutKind(layout)
{
    ClearDeviceInfo();
    for (int slot = 0; slot < kSessionSlots; ++slot) {
        ResetSession(slot);
        ResetDomain(slot);
    }
}

DeviceRecord::~DeviceRecord()
{
    for (SessionSlot& s : sessions) platform::SecureWipe(&s.handle, sizeof s.handle);
}

std::uint8_t DeviceRecord::SessionDomainIndex(int slot) const
{
    // Layout 33 swaps the first two domains: slot 0 gives 1 and slot 1 gives 0, while slot 2 gives
    // 255 on either layout.
    const bool cdRomLayout = layoutKind != kLayoutPublic;
    switch (slot) {
    case 0: return cdRomLayout ? 0 : 1;
    case 1: return cdRomLayout ? 1 : 0;
    default: return 255;
    }
}

void DeviceRecord::ResetSession(int slot)
{
    SessionSlot& s = sessions[slot];
    platform::SecureWipe(&s.handle, sizeof s.handle);
    s.open = false;
    s.releasePending = false;
    // Must follow the wipe, which clears the whole handle including this index.
    s.handle.byDomainIndex = SessionDomainIndex(slot);
}

void DeviceRecord::ResetDomain(int slot)
{
    DomainSlot& d = domains[slot];
    d.valid = false;
    d.info = {};
    d.info.dwDOV32DomainInfoStructSize = _TUDV32DomainInfo::kSize;
}

void DeviceRecord::ClearDeviceInfo()
{
    deviceInfo = {};
    deviceInfo.dwDOV32DeviceInfoStructSize = _TUDV32DeviceInfo::kSize;
}

}  // namespace f3111
