// The device objects' format members, declared with the device services and served here.
#include "sdk/formatter/DeviceFormat.h"
#include "sdk/services/CUDVDevice_U32.h"

// Passing the object itself sends the page read and the writes to this device's own target.
std::uint32_t CUDVDevice_Base::FormatExFat(std::uint32_t totalSectors, std::uint32_t area, const char* label) const
{
    return formatter::FormatExFatPlain(*this, totalSectors, area, label);
}

// totalSectors also picks the FAT type, so no type is passed.
std::uint32_t CUDVDevice_Base::FormatFat(std::uint32_t totalSectors, std::uint32_t area, const char* label) const
{
    return formatter::FormatFatPlain(*this, totalSectors, area, label);
}

// The object stays const, but the bytes at session change as the protected writes advance them.
std::uint32_t CUDVDevice_U32::FormatExFat(std::uint8_t* session, std::uint32_t totalSectors, const char* label,
                                          DOV32FormatUnits units) const
{
    return formatter::FormatExFatSecure(*this, session, totalSectors, label, units);
}

// units.domainUnit sizes the clears here, while for exFAT it sets the alignment.
std::uint32_t CUDVDevice_U32::FormatFat(std::uint8_t* session, std::uint32_t totalSectors, const char* label,
                                        DOV32FormatUnits units) const
{
    return formatter::FormatFatSecure(*this, session, totalSectors, label, units);
}
