// SCSI commands sent to a LUN as they are, for vendor command sets.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

enum class DataDirection : std::uint8_t { kOut = 0, kIn = 1, kNone = 2 };

struct ScsiResult {
    int osError = 0;  // a WinError code when the command did not complete; 0 when it did
    std::uint8_t scsiStatus = 0;
    std::array<std::uint8_t, 32> sense{};
    std::size_t senseLength = 0;
    std::size_t transferred = 0;

    // One code as the device layers expect it: the OS error, else the negated SCSI status.
    int Code() const { return osError != 0 ? osError : -static_cast<int>(scsiStatus); }
};

// Commands any storage device may get: TEST UNIT READY, REQUEST SENSE, INQUIRY, READ
// CAPACITY(10) and READ(10). Every other command (writes, vendor command sets) goes only
// to a device that MayReceiveVendorCommands admits.
inline bool IsNeutralCommand(std::span<const std::uint8_t> cdb)
{
    if (cdb.empty()) return false;
    switch (cdb[0]) {
    case 0x00:
    case 0x03:
    case 0x12:
    case 0x25:
    case 0x28: return true;
    default: return false;
    }
}

class ScsiPassThrough {
public:
    virtual ~ScsiPassThrough() = default;
    // target: a StorageLun's sgNode. The buffer is read for kOut, written for kIn; an empty
    // one makes a command without a data phase, whatever its direction.
    virtual ScsiResult Execute(const std::string& target, std::span<const std::uint8_t> cdb, DataDirection direction,
                               std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) = 0;
};

}  // namespace platform
