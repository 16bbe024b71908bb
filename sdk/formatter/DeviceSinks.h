// Sinks that put a format's sectors on a drive through the caller's device object, so that
// every command goes to that object's own target: a drive letter, an open volume handle, a
// HID path with its header mode, or an index.
#pragma once

#include <cstdint>

#include "sdk/formatter/SectorSink.h"

class CSCSICommander_Base;
class CUDVDevice_U32;

namespace formatter {

// Vendor sector writes FF 05 01 to one area (one command per sector); clears by the
// controller's sector-range command FF 07 01 on that area.
class VendorSink final : public SectorSink {
public:
    VendorSink(const CSCSICommander_Base& device, std::uint8_t area) : device_(device), area_(area) {}

    int WriteSectors(std::uint32_t first, std::uint32_t count, const std::uint8_t* data) override;
    int ClearSectors(std::uint32_t first, std::uint32_t count) override;

private:
    const CSCSICommander_Base& device_;
    std::uint8_t area_;
};

// Writes in the session's domain in access units (partial units read and merged); clears by
// the secure clear command, whose counts are whole domain units.
class SecureSink final : public SectorSink {
public:
    SecureSink(const CUDVDevice_U32& device, std::uint8_t* session, std::uint16_t accessUnit,
               std::uint32_t domainUnit)
        : device_(device), session_(session), accessUnit_(accessUnit), domainUnit_(domainUnit)
    {
    }

    int WriteSectors(std::uint32_t first, std::uint32_t count, const std::uint8_t* data) override;
    int ClearSectors(std::uint32_t first, std::uint32_t count) override;

private:
    const CUDVDevice_U32& device_;
    std::uint8_t* session_;  // advanced by every protected command
    std::uint16_t accessUnit_;
    std::uint32_t domainUnit_;
};

}  // namespace formatter
