// Sector streams, memory and status reads, partition refresh and plain blocks.
#include "sdk/commands/CSCSICommander_FF03.h"

#include <cstring>

using sdkcmd::CommandBlock;
using sdkcmd::kAnyTarget;
using sdkcmd::StagingBlock;

namespace {

// Turns each call into a 12-byte block that starts with 0xFF and carries the command number in
// byte 1, then hands it to Issue, which binds a transport to the target and sends the block. Data
// that can travel as it stands goes straight between the caller's buffer and Issue. Data that
// needs packing, padding or decoding goes through a zeroed staging block, usually by way of
// Staged, whose lambdas fill the block before the send or read it after a success. Arguments are
// checked first, so a refused call causes no device traffic.
constexpr std::uint32_t kTimeout = 10;
constexpr std::uint32_t kSector = 512;

}  // namespace

std::uint32_t CSCSICommander_FF03::SectorRangeCommand(std::uint32_t first, std::uint32_t second, std::uint8_t mode,
                                                      std::uint32_t) const
{
    // Replaces the base version, which answers 255, so a call through a base reference also ends
    // up here. The fourth argument is ignored. A first of 0x100 travels as 00 01 00 00 in bytes
    // 4-7.
    CommandBlock cdb{0xFF, 0x07, 0x01, mode};
    cdb.PutLE32(4, first);
    cdb.PutLE32(8, second);
    return Issue(kAnyTarget, cdb, kNoData, nullptr, 0, 50);
}

std::uint32_t CSCSICommander_FF03::ReadStatusWord(std::uint32_t* out) const
{
    if (out == nullptr) return 1;
    const CommandBlock cdb{0xFF, 0x00, 0x00, 0x08, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0xA2, 0x00};
    // The word sits big-endian in the last four of the 20 bytes, unlike the little-endian fields
    // of the command blocks: 00 00 01 02 gives 0x102. *out keeps its old value when the send
    // fails.
    return Staged(kAnyTarget, cdb, kDataIn, 20, kTimeout, sdkcmd::kNoStaging, [out](StagingBlock& s) {
        *out = (std::uint32_t{s[16]} << 24) | (std::uint32_t{s[17]} << 16) | (std::uint32_t{s[18]} << 8) | s[19];
    });
}

std::uint32_t CSCSICommander_FF03::ReadMemory(std::uint16_t address, std::uint8_t* buffer, std::uint32_t length) const
{
    if (buffer == nullptr || length < 1 || length > 65536) return 1;
    std::memset(buffer, 0, length);
    CommandBlock cdb{0xFF, 0x00, 0x00};
    // Address 0x1234 with length 512 puts 34 12 in bytes 3-4 and 00 02 00 00 in bytes 5-8. The
    // length needs the wider field because its maximum, 65536, is one more than 16 bits can hold.
    cdb.PutLE16(3, address);
    cdb.PutLE32(5, length);
    cdb[9] = 0x02;
    cdb[10] = 0xA2;
    return Issue(kAnyTarget, cdb, kDataIn, buffer, length, kTimeout);
}

std::uint32_t CSCSICommander_FF03::RefreshPartition(std::uint8_t partition, std::uint8_t flag) const
{
    CommandBlock cdb{0xFF, 0x00, 0x01, partition};
    // Any non-zero flag has the same effect, as its own value is not sent.
    if (flag != 0) cdb[4] = 0x50;
    return Issue(kAnyTarget, cdb, kNoData, nullptr, 0, kTimeout);
}

std::uint32_t CSCSICommander_FF03::RefreshPartition7FF8() const
{
    // RefreshPartition cannot build this block: it never puts 0xF8 in byte 4.
    const CommandBlock cdb{0xFF, 0x00, 0x01, 0x7F, 0xF8};
    return Issue(kAnyTarget, cdb, kNoData, nullptr, 0, kTimeout);
}

std::uint32_t CSCSICommander_FF03::WriteWords01(std::uint32_t a, std::uint32_t b, std::uint32_t c) const
{
    const CommandBlock cdb{0xFF, 0x01, 0x01};
    return Staged(
        kAnyTarget, cdb, kDataOut, 12, kTimeout,
        [&](StagingBlock& s) {
            s.PutLE32(0, a);
            s.PutLE32(4, b);
            s.PutLE32(8, c);
        },
        sdkcmd::kNoStaging);
}

std::uint32_t CSCSICommander_FF03::GetLastCommandStatus(std::uint16_t* status, std::uint16_t* subCommand) const
{
    if (status == nullptr || subCommand == nullptr) return 1;
    const CommandBlock cdb{0xFF, 0x02, 0x01};
    return Staged(kAnyTarget, cdb, kDataIn, kSector, kTimeout, sdkcmd::kNoStaging, [&](StagingBlock& s) {
        *status = s.GetLE16(0);
        *subCommand = s.GetLE16(2);
    });
}

std::uint32_t CSCSICommander_FF03::ReadBlock03(std::uint8_t* buffer, std::uint16_t length) const
{
    if (buffer == nullptr || length < 24) return 1;
    const CommandBlock cdb{0xFF, 0x03, 0x01};
    return Issue(kAnyTarget, cdb, kDataIn, buffer, 24, kTimeout);
}

namespace {

// FF 05 01 / FF 06 01 <area> <LBA LE32> <count LE32>: a whole transfer as one sector stream.
CommandBlock StreamBlock(std::uint8_t sub, std::uint8_t area, std::uint32_t lba, std::uint32_t count)
{
    CommandBlock cdb{0xFF, sub, 0x01, area};
    cdb.PutLE32(4, lba);
    // The count makes this one stream. VendorSectorStep in the base class fills bytes 0-7 the same
    // way but leaves the count out, because PerSector sends one block for each sector.
    cdb.PutLE32(8, count);
    return cdb;
}

}  // namespace

std::uint32_t CSCSICommander_FF03::WriteBlocksHID(std::uint8_t area, std::uint32_t lba, std::uint32_t count,
                                                  const std::uint8_t* buffer) const
{
    std::uint32_t length = 0;
    if (buffer == nullptr || !sdkcmd::TransferLength(count, kSector, length)) return 1;
    // TransferLength has turned the count of 512-byte sectors into the byte length for Issue. Had
    // it answered false, the call would have ended with 1 before a transport was bound.
    const CommandBlock cdb = StreamBlock(0x05, area, lba, count);
    return Issue(sdkcmd::kHidOnly, cdb, kStreamOut, const_cast<std::uint8_t*>(buffer), length, 20);
}

std::uint32_t CSCSICommander_FF03::ReadBlocksHID(std::uint8_t area, std::uint32_t lba, std::uint32_t count,
                                                 std::uint8_t* buffer) const
{
    std::uint32_t length = 0;
    if (buffer == nullptr || !sdkcmd::TransferLength(count, kSector, length)) return 1;
    const CommandBlock cdb = StreamBlock(0x06, area, lba, count);
    return Issue(sdkcmd::kHidOnly, cdb, kStreamIn, buffer, length, 20);
}

std::uint32_t CSCSICommander_FF03::ReadBlock08(const std::uint8_t* parameters, std::uint8_t* buffer) const
{
    if (parameters == nullptr || buffer == nullptr) return 1;
    CommandBlock cdb{0xFF, 0x08, 0x01};
    // The nine parameter bytes fill the rest of the block, bytes 3-11, so the pointer must have
    // nine readable bytes behind it.
    cdb.Copy(3, parameters, 9);
    return Issue(kAnyTarget, cdb, kDataIn, buffer, kSector, kTimeout);
}

std::uint32_t CSCSICommander_FF03::ReadScrambledSector(std::uint8_t* buffer) const
{
    if (buffer == nullptr) return 1;
    const CommandBlock cdb{0xFF, 0x0A, 0x01};
    return Staged(kAnyTarget, cdb, kDataIn, kSector, kTimeout, sdkcmd::kNoStaging,
                  [buffer](StagingBlock& s) { std::memcpy(buffer, s.data(), kSector); });
}

std::uint32_t CSCSICommander_FF03::WriteScrambledSector(const std::uint8_t* buffer, std::uint32_t length) const
{
    if (length > kSector || (buffer == nullptr && length != 0)) return 1;
    const CommandBlock cdb{0xFF, 0x0B, 0x01};
    // A null buffer gets this far only with length 0, and the block then goes out as zeros.
    return Staged(
        kAnyTarget, cdb, kDataOut, kSector, kTimeout, [&](StagingBlock& s) { s.Copy(0, buffer, length); }, sdkcmd::kNoStaging);
}

std::uint32_t CSCSICommander_FF03::WriteBlock0D(const std::uint8_t* buffer) const
{
    if (buffer == nullptr) return 1;
    const CommandBlock cdb{0xFF, 0x0D, 0x01};
    return Issue(kAnyTarget, cdb, kDataOut, const_cast<std::uint8_t*>(buffer), kSector, kTimeout);
}

std::uint32_t CSCSICommander_FF03::WriteBlock0E(std::uint8_t p, const std::uint8_t* buffer,
                                                std::uint32_t length) const
{
    if (buffer == nullptr || length < kSector) return 1;
    const CommandBlock cdb{0xFF, 0x0E, 0x01, p};
    return Issue(kAnyTarget, cdb, kDataOut, const_cast<std::uint8_t*>(buffer), kSector, kTimeout);
}

std::uint32_t CSCSICommander_FF03::ReadBlock0F(std::uint8_t* buffer, std::uint32_t length) const
{
    if (buffer == nullptr || length < kSector) return 1;
    const CommandBlock cdb{0xFF, 0x0F, 0x01};
    StagingBlock stage;
    // Sent with Issue and not Staged, because Staged skips its copy-out step when the send fails
    // and this call must still fill the caller's buffer.
    const std::uint32_t result = Issue(kAnyTarget, cdb, kDataIn, stage.data(), kSector, kTimeout);
    // Copied whatever the result: zeros where nothing arrived.
    std::memcpy(buffer, stage.data(), kSector);
    return result;
}

std::uint32_t CSCSICommander_FF03::ReadFields10(std::uint8_t* a, std::uint8_t* b, std::uint8_t* c) const
{
    if (a == nullptr || b == nullptr || c == nullptr) return 1;
    const CommandBlock cdb{0xFF, 0x10, 0x01, 0x00};
    return Staged(kAnyTarget, cdb, kDataIn, kSector, kTimeout, sdkcmd::kNoStaging, [&](StagingBlock& s) {
        *a = s[0] & 0x03;
        *b = (s[0] >> 2) & 0x03;
        *c = s[1];
    });
}

std::uint32_t CSCSICommander_FF03::WriteFields11(std::uint8_t a, std::uint8_t b, std::uint8_t c) const
{
    const CommandBlock cdb{0xFF, 0x11, 0x01, 0x00};
    return Staged(
        kAnyTarget, cdb, kDataOut, kSector, kTimeout,
        [&](StagingBlock& s) {
            // With a = 1 and b = 2 this byte is 0x09, which ReadFields10 splits back into 1 and 2.
            // That round trip holds for values 0 to 3, two bits each; c has byte 1 to itself.
            s[0] = static_cast<std::uint8_t>((b << 2) | a);
            s[1] = c;
        },
        sdkcmd::kNoStaging);
}

std::uint32_t CSCSICommander_FF03::ReadBlockE2(std::uint8_t* buffer, std::uint16_t length) const
{
    if (buffer == nullptr || length < 64) return 1;
    const CommandBlock cdb{0xFF, 0xE2, 0x00};
    return Issue(kAnyTarget, cdb, kDataIn, buffer, 64, kTimeout);
}
