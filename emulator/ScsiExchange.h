// A SCSI command as a drive receives it, and the drive's answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/ScsiPassThrough.h"

namespace emulator {

// Sense keys and codes the shared parts use.
namespace sense {
inline constexpr std::uint8_t kNotReady = 0x02;
inline constexpr std::uint8_t kMediumError = 0x03;
inline constexpr std::uint8_t kIllegalRequest = 0x05;
}  // namespace sense

struct ScsiRequest {
    unsigned lun = 0;  // index into the drive's LUNs
    std::span<const std::uint8_t> cdb;
    platform::DataDirection direction = platform::DataDirection::kNone;
    std::span<const std::uint8_t> dataOut;  // data out
    std::size_t dataInLength = 0;           // the room the host gave for data in
    std::uint64_t timeoutMs = 0;            // as the host passed it; logged, never waited for
};

struct ScsiReply {
    int osError = 0;          // a WinError code when the command is not to complete (31 busy)
    std::uint8_t status = 0;  // 0 GOOD, 2 CHECK CONDITION
    std::vector<std::uint8_t> sense;
    std::vector<std::uint8_t> dataIn;  // cut to the host's room when sent
    std::size_t transferred = 0;       // data out taken

    static ScsiReply Good() { return {}; }
    static ScsiReply WithData(std::vector<std::uint8_t> data);
    // CHECK CONDITION with fixed-format sense data.
    static ScsiReply CheckCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);
    static ScsiReply CheckConditionWith(std::vector<std::uint8_t> senseData);
};

// 18 bytes of fixed-format sense data (response code 0x70).
std::vector<std::uint8_t> FixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);

}  // namespace emulator
