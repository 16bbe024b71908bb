// The adapter's vendor requests on its CD-ROM LUN: the inquiry that names it an adapter's
// volume ("eSATA-AAPT"), the switch for writing the virtual CD, and block reads and writes
// of 4096 bytes. Writes are refused while writing is switched off.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace emulator::disk {

inline constexpr std::size_t kCdBlockSize = 4096;
inline constexpr std::uint64_t kCdBlockLimit = 179200;  // 700 MiB

// The CD LUN's content in 4096-byte blocks.
class CdBlocks {
public:
    virtual ~CdBlocks() = default;
    virtual std::uint64_t Blocks() const = 0;
    virtual bool Read(std::uint64_t block, std::span<std::uint8_t> out) = 0;
    virtual bool Write(std::uint64_t block, std::span<const std::uint8_t> in) = 0;
};

struct CdAnswer {
    std::uint8_t status = 0;  // 0 GOOD, 2 CHECK CONDITION
    std::uint8_t senseKey = 0, asc = 0, ascq = 0;
    std::vector<std::uint8_t> data;

    static CdAnswer Check(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) { return {2, key, asc, ascq, {}}; }
};

class VirtualCdModel {
public:
    static constexpr std::size_t kInquiryLength = 128;

    // Nothing for a command that is not one of these requests.
    std::optional<CdAnswer> Request(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                    CdBlocks& blocks);
    void PowerCycle() { writeEnabled_ = false; }
    bool WriteEnabled() const { return writeEnabled_; }

private:
    CdAnswer Inquiry(std::span<const std::uint8_t> cdb) const;
    CdAnswer Blocks(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut, CdBlocks& blocks);

    bool writeEnabled_ = false;
};

}  // namespace emulator::disk
