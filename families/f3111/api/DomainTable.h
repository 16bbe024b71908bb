// The domain table of a session's domain as the API reads it (its 32-bit fields already
// in host order).
#pragma once

#include <cstdint>
#include <cstring>

#include "sdk/services/DOV32DomainTable.h"

namespace f3111 {

struct DomainTable {
    DOV32DomainTable raw{};

    std::uint32_t U32(std::size_t at) const
    {
        std::uint32_t value;
        std::memcpy(&value, raw.bytes + at, sizeof value);
        return value;
    }
    std::uint8_t Byte(std::size_t at) const { return raw.bytes[at]; }
    bool Bit(std::size_t at, int bit) const { return (raw.bytes[at] >> bit & 1) != 0; }

    std::uint32_t UnitSize() const { return U32(4); }
    // The access unit: 16 bits of the 32-bit field are used.
    std::uint16_t AccessUnit() const { return static_cast<std::uint16_t>(U32(8)); }
    std::uint32_t DomainSize() const { return U32(16); }
    std::uint32_t CdAreaSectors() const { return U32(20); }
    std::uint8_t SessionUser() const { return Byte(12); }
    std::uint8_t SessionDomain() const { return Byte(13); }
    std::uint8_t Kind() const { return Byte(24); }  // 1 hidden, 2 a volume, 3 the CD-ROM
    bool Locked() const { return Bit(26, 1); }       // a disk password is set
    bool ProtectionInForce() const { return Bit(27, 0); }
    bool UserCreated() const { return Bit(27, 2); }
    bool UserReadOnly() const { return Bit(27, 3); }
    bool CdUpdateAllowed() const { return Bit(28, 0); }
    bool CdUpdateRunning() const { return Bit(28, 1); }
    bool ProtectionSet() const { return Bit(30, 0); }
    bool LoggedIn() const { return Byte(31) != 0; }
    std::uint32_t Attempts() const { return U32(32); }
    std::uint32_t MaxAttempts(std::uint8_t kind) const { return U32(kind == 1 ? 36 : 40); }
};

}  // namespace f3111
