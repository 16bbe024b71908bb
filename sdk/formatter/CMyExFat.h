// The exFAT format bound to a drive: the planned volume replayed through the caller's device
// object, by vendor sector writes to an area or through a secure session's domain.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/formatter/FormatInputs.h"
#include "sdk/formatter/SectorSink.h"
#include "sdk/formatter/VolumeLabel.h"

class CSCSICommander_Base;
class CUDVDevice_U32;

namespace formatter {

class CMyExFat {
public:
    // FF 05 01 writes to area on the device's own target.
    CMyExFat(const CSCSICommander_Base& device, std::uint8_t area);
    // Writes of accessUnit sectors in the session's domain.
    CMyExFat(const CUDVDevice_U32& device, std::uint8_t* session, std::uint16_t accessUnit);
    ~CMyExFat();

    // The volume over sectors 0 to totalSectors - 1, its data area aligned to alignmentUnit
    // (0: the builder's own layout) by the profile's shift rule. 0; 1 when the target cannot
    // hold it (nothing written); else the first failing write's code, nothing written after it.
    int Format(std::uint32_t totalSectors, const VolumeLabel& label, std::uint32_t alignmentUnit,
               const FormatProfile& profile = {});

private:
    std::unique_ptr<SectorSink> sink_;
};

}  // namespace formatter
