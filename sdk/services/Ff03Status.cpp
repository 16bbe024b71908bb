/*
 * Reads status values of an FF03 controller, waits until its partition table can be read, and
 * decodes lock and firmware bytes from an "RD" page. The status readers fetch a 512-byte memory
 * block through one helper that checks its address byte. The decoders work on a page the caller
 * has already read and send no commands.
 */
#include "sdk/services/Ff03Status.h"

#include <chrono>

#include "sdk/commands/CommandBlock.h"

namespace services {
namespace {

constexpr std::uint32_t kBusy = 31;
constexpr int kBusyRounds = 10;
constexpr std::chrono::milliseconds kBusyPause{100};

// The 512-byte memory block at address, when the read succeeds and it says so in byte 0.
bool ReadBlock(const CSCSICommander_FF03& commander, std::uint8_t address, sdkcmd::StagingBlock& block)
{
    return commander.ReadMemory(address, block.data(), 512) == 0 && block[0] == address;
}

}  // namespace

std::uint32_t ReadStatusU32(const CSCSICommander_FF03& commander, std::uint32_t* value)
{
    sdkcmd::StagingBlock block;
    if (value == nullptr || !ReadBlock(commander, 12, block)) return 4;
    *value = block.GetLE32(6);
    return 0;
}

std::uint32_t ReadStatusU16(const CSCSICommander_FF03& commander, std::uint32_t* value)
{
    sdkcmd::StagingBlock block;
    if (value == nullptr || !ReadBlock(commander, 8, block)) return 4;
    *value = block.GetLE16(6);
    return 0;
}

std::uint32_t ReadStatusByte(const CSCSICommander_FF03& commander, std::uint8_t* value)
{
    sdkcmd::StagingBlock block;
    if (value == nullptr || !ReadBlock(commander, 8, block)) return 4;
    *value = block[8];
    return 0;
}

std::uint32_t WaitWhileBusy(const CSCSICommander_FF03& commander, DOV_CTimer& timer, std::uint8_t* table)
{
    if (table == nullptr) return 1;
    std::uint32_t probe = commander.ReadPartitionTable(table);
    // The first read is followed by at most ten more, each after a 100 ms pause. Any result other
    // than busy ends the loop; a drive still busy at the end gives 2 and another failure 1.
    for (int round = 0; probe == kBusy && round < kBusyRounds; ++round) {
        timer.Wait(kBusyPause);
        commander.TestUnitReady(nullptr);
        probe = commander.ReadPartitionTable(table);
    }
    if (probe == 0) return 0;
    return probe == kBusy ? 2 : 1;
}

std::uint32_t FirmwareClass(const std::uint8_t* rdPage)
{
    const std::uint8_t b = rdPage[511];
    // The byte splits at 23: 22 gives 0, 23 gives 1 and 24 gives 2.
    return b < 23 ? 0 : b == 23 ? 1 : 2;
}

int DomainLockState(std::uint8_t domain, const std::uint8_t* rdPage)
{
    if (domain > 3) return -1;
    // Each domain owns two bits of byte 74, so four domains fill it. Domain 1 uses masks 04 and
    // 08, and a byte of 04 gives 2.
    const unsigned low = 1u << (2 * domain), high = low << 1;
    const unsigned bits = rdPage[74] & (low | high);
    if (bits == (low | high)) return 0;
    if (bits == 0) return 1;
    return bits == low ? 2 : 3;
}

int CdromLockState(const std::uint8_t* rdPage)
{
    switch (rdPage[166] & 0x03) {
    case 0x03: return 0;
    case 0x00: return 1;
    case 0x01: return 2;
    default: return -2;
    }
}

}  // namespace services
