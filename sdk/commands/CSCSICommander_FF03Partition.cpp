// Area sectors, the partition table and the CD-ROM area.
#include "sdk/commands/CSCSICommander_FF03.h"

#include <cstdlib>
#include <cstring>

using sdkcmd::CommandBlock;
using sdkcmd::kAnyTarget;
using sdkcmd::StagingBlock;

namespace {

constexpr std::uint32_t kTimeout = 10;
constexpr std::uint32_t kSector = 512;

// 06 0A / 06 0B: LBA BE32 in 2-5, a 16-bit count in 7-8 and two letters in 9-10.
CommandBlock VendorAreaBlock(std::uint8_t sub, std::uint32_t lba, std::uint32_t count, std::uint8_t letter)
{
    // The count is cut to 16 bits here, so callers must refuse anything above 0xFFFF first. An LBA
    // of 0x00012345 is laid out as 00 01 23 45 in bytes 2 to 5.
    CommandBlock cdb{0x06, sub};
    cdb.PutBE32(2, lba);
    cdb.PutBE16(7, static_cast<std::uint16_t>(count));
    cdb[9] = 0x56;
    cdb[10] = letter;
    return cdb;
}

// Entry i of the first `count` entries must carry index i; a count past the table fails.
bool TableNumbered(const CSCSICommander_FF03::PartitionTable& table)
{
    // Checked first because table[0] bounds the loop that indexes the table.
    if (table[0] > CSCSICommander_FF03::kMaxPartitions) return false;
    for (unsigned i = 0; i < table[0]; ++i) {
        // Entries are 8 bytes apart starting at byte 2: with a count of 3, bytes 2, 10 and 18 must
        // hold 0, 1 and 2. A count of zero passes without looking at any entry.
        if (table[2 + 8 * i] != i) return false;
    }
    return true;
}

}  // namespace

// Reads count sectors of 512 bytes into the caller's buffer, which must hold them all; there is no
// length argument to check it against. The HID path goes through PerSector, the other path sends
// one command for the whole range.
std::uint32_t CSCSICommander_FF03::ReadCDROMBlocks(std::uint8_t* buffer, std::uint32_t lba, std::uint32_t count) const
{
    if (buffer == nullptr) return 1;
    if (IsHidPath()) return PerSector(kAnyTarget, count, kDataIn, buffer, kTimeout, VendorSectorStep(0x06, 0xFF, lba));
    // Tested after the HID branch because the limit comes from the 16-bit count field of the 06 0A
    // block. It also keeps the byte length in range: 65535 * 512 is 33553920, well inside 32 bits.
    if (count > 0xFFFF) return 1;
    const CommandBlock cdb = VendorAreaBlock(0x0A, lba, count, 0x52);
    return Issue(kAnyTarget, cdb, kDataIn, buffer, count * kSector, kTimeout);
}

// Mirror of ReadCDROMBlocks with the same split and count limit. The HID step uses 0x05 instead of
// 0x06, and the direct command is 06 0B with letter 0x57.
std::uint32_t CSCSICommander_FF03::WriteCDROMBlocks(const std::uint8_t* buffer, std::uint32_t lba,
                                                    std::uint32_t count) const
{
    if (buffer == nullptr) return 1;
    auto* data = const_cast<std::uint8_t*>(buffer);
    if (IsHidPath()) return PerSector(kAnyTarget, count, kDataOut, data, kTimeout, VendorSectorStep(0x05, 0xFF, lba));
    if (count > 0xFFFF) return 1;
    const CommandBlock cdb = VendorAreaBlock(0x0B, lba, count, 0x57);
    return Issue(kAnyTarget, cdb, kDataOut, data, count * kSector, kTimeout);
}

// Binds the device itself instead of using Issue, so it can tell its failures apart: 1 for a null
// buffer or a failed bind, 2 when the path is HID, where this command is not sent. The buffer must
// hold 1024 bytes.
std::uint32_t CSCSICommander_FF03::WriteInfoPage1024(const std::uint8_t* buffer) const
{
    if (buffer == nullptr) return 1;
    CDeviceIO io;
    if (BindTarget(&io, kAnyTarget) != 0) return 1;
    if (IsHidPath()) return 2;
    const CommandBlock cdb{0x06, 0x06, 0x02};
    return io.Send(cdb.data(), kDataOut, const_cast<std::uint8_t*>(buffer), 1024, kTimeout);
}

// The output is cleared before the arguments are checked, so a wrong type or mode returns 1 and
// leaves 0 behind. Accepted are types 2 and 3 with modes 0 to 2.
std::uint32_t CSCSICommander_FF03::QueryPartitionSize(std::uint8_t type, std::uint32_t value, std::uint8_t mode,
                                                      std::uint32_t* out) const
{
    if (out == nullptr) return 1;
    *out = 0;
    if ((type != 2 && type != 3) || mode > 2) return 1;
    CommandBlock cdb{0xFF, 0x20, 0x00, type};
    // The value fills bytes 4 to 7, which is why the mode follows at byte 8.
    cdb.PutLE32(4, value);
    cdb[8] = mode;
    return Staged(kAnyTarget, cdb, kDataIn, 4, kTimeout, sdkcmd::kNoStaging, [out](StagingBlock& s) { *out = s.GetLE32(0); });
}

// A whole sector is received into the staging block, but only the first kPartitionTableSize bytes
// reach the caller, so out needs room for the table and not for 512 bytes.
std::uint32_t CSCSICommander_FF03::ReadPartitionTable(std::uint8_t* out) const
{
    if (out == nullptr) return 1;
    CommandBlock cdb{0xFF, 0x21, 0x00};
    // The transfer size is also told to the device: 512 becomes 00 02 00 00 in bytes 3 to 6.
    cdb.PutLE32(3, kSector);
    return Staged(kAnyTarget, cdb, kDataIn, kSector, kTimeout, sdkcmd::kNoStaging,
                  [out](StagingBlock& s) { std::memcpy(out, s.data(), kPartitionTableSize); });
}

// Sends the table as it stands, and only its own size. A table with misnumbered entries or too
// large a count returns 1 and never reaches the device.
std::uint32_t CSCSICommander_FF03::WritePartitionTable(PartitionTable table) const
{
    if (!TableNumbered(table)) return 1;
    const CommandBlock cdb{0xFF, 0x22, 0x00};
    return Staged(
        kAnyTarget, cdb, kDataOut, kPartitionTableSize, kTimeout,
        [&](StagingBlock& s) { s.Copy(0, table.data(), kPartitionTableSize); }, sdkcmd::kNoStaging);
}

// Same FF 22 command as WritePartitionTable, but the table is encoded and a full 512-byte sector
// is sent. Bytes 3 to 5 and the value in bytes 8 to 11 set this form apart; 0xBF in byte 4 is
// present whatever the flags are.
std::uint32_t CSCSICommander_FF03::WritePartitionTableScrambled(const CSCipher& cipher, PartitionTable table,
                                                                std::uint32_t value, std::uint8_t flagD7,
                                                                std::uint8_t flag9E) const
{
    if (!TableNumbered(table)) return 1;
    CommandBlock cdb{0xFF, 0x22, 0x00};
    if (flag9E != 0) cdb[3] = 0x9E;
    cdb[4] = 0xBF;
    if (flagD7 != 0) cdb[5] = 0xD7;
    cdb.PutLE32(8, value);
    return Staged(
        kAnyTarget, cdb, kDataOut, kSector, kTimeout,
        [&](StagingBlock& s) {
            // The copy has to come before the encoding, which works on the staging block and
            // leaves the table argument alone.
            s.Copy(0, table.data(), kPartitionTableSize);
            // The seed is the process generator's next value, drawn without reseeding it.
            cipher.EncodeWithSeed(s.data(), static_cast<unsigned char>(std::rand()));
        },
        sdkcmd::kNoStaging);
}

std::uint32_t CSCSICommander_FF03::WritePartitionData23(std::array<std::uint8_t, 8> record) const
{
    const CommandBlock cdb{0xFF, 0x23, 0x00};
    return Staged(
        kAnyTarget, cdb, kDataOut, 8, kTimeout, [&](StagingBlock& s) { s.Copy(0, record.data(), 8); }, sdkcmd::kNoStaging);
}

// Accepts 0 to 8 bytes. The length goes both into the command, where 5 becomes 05 00 00 00 in
// bytes 3 to 6, and into the transfer size, and the two must stay equal.
std::uint32_t CSCSICommander_FF03::WritePartitionData24(const std::uint8_t* buffer, std::uint8_t length) const
{
    if (buffer == nullptr || length > 8) return 1;
    CommandBlock cdb{0xFF, 0x24, 0x00};
    cdb.PutLE32(3, length);
    return Staged(
        kAnyTarget, cdb, kDataOut, length, kTimeout, [&](StagingBlock& s) { s.Copy(0, buffer, length); }, sdkcmd::kNoStaging);
}

// The four payload bytes are a, b and then c with its low byte first: c = 0x1234 gives 34 12.
std::uint32_t CSCSICommander_FF03::WritePartitionData25(std::uint8_t a, std::uint8_t b, std::uint16_t c) const
{
    const CommandBlock cdb{0xFF, 0x25, 0x00};
    return Staged(
        kAnyTarget, cdb, kDataOut, 4, kTimeout,
        [&](StagingBlock& s) {
            s[0] = a;
            s[1] = b;
            s.PutLE16(2, c);
        },
        sdkcmd::kNoStaging);
}

// Mode 0 sends the attributes, low byte first, after the partition number. Any other mode puts
// 0x53 in command byte 4 and ignores the attributes argument; mode 2 additionally places 0x02 in
// payload byte 1.
std::uint32_t CSCSICommander_FF03::SetPartitionAttributes(std::uint8_t partition, std::uint16_t attributes,
                                                          std::uint8_t mode) const
{
    CommandBlock cdb{0xFF, 0x26, 0x00, 0x00};
    if (mode != 0) cdb[4] = 0x53;
    return Staged(
        kAnyTarget, cdb, kDataOut, 3, kTimeout,
        [&](StagingBlock& s) {
            s[0] = partition;
            if (mode == 0) s.PutLE16(1, attributes);
            if (mode == 2) s[1] = 0x02;
        },
        sdkcmd::kNoStaging);
}

// Shares FF 26 and its 3-byte payload size with SetPartitionAttributes; 0x50 in command byte 4 is
// what distinguishes this form.
std::uint32_t CSCSICommander_FF03::SetPartitionParam(std::uint8_t a, std::uint8_t b) const
{
    const CommandBlock cdb{0xFF, 0x26, 0x00, 0x00, 0x50};
    return Staged(
        kAnyTarget, cdb, kDataOut, 3, kTimeout,
        [&](StagingBlock& s) {
            s[0] = a;
            s[1] = b;
        },
        sdkcmd::kNoStaging);
}

// Lengths below 128 or above one sector return 1. The transfer itself is 128 bytes.
std::uint32_t CSCSICommander_FF03::LockCDROM(std::uint8_t p, const std::uint8_t* data, std::uint16_t length) const
{
    if (data == nullptr || length < 128 || length > kSector) return 1;
    const CommandBlock cdb{0xFF, 0x40, 0x00, p};
    return Staged(
        kAnyTarget, cdb, kDataOut, 128, kTimeout, [&](StagingBlock& s) { s.Copy(0, data, length); }, sdkcmd::kNoStaging);
}

std::uint32_t CSCSICommander_FF03::UnlockCDROM(std::uint8_t p) const
{
    const CommandBlock cdb{0xFF, 0x41, 0x00, p};
    return Issue(kAnyTarget, cdb, kNoData, nullptr, 0, kTimeout);
}

// The direct path addresses blocks of 2048 bytes, unlike the 512-byte sectors of WriteCDROMBlocks,
// and carries LBA and count as full 32-bit fields in bytes 4 to 11. Both paths use a timeout of 20
// where the rest of these commands use 10.
std::uint32_t CSCSICommander_FF03::WriteCDROMImageBlocks(std::uint8_t area, std::uint32_t lba, std::uint32_t count,
                                                         const std::uint8_t* buffer) const
{
    constexpr std::uint32_t kTimeout20 = 20;
    if (buffer == nullptr) return 1;
    auto* data = const_cast<std::uint8_t*>(buffer);
    if (IsHidPath()) return PerSector(kAnyTarget, count, kDataOut, data, kTimeout20, VendorSectorStep(0x05, area, lba));
    std::uint32_t length = 0;
    // The byte length comes from TransferLength, and a count it refuses ends the call before a
    // command is built.
    if (!sdkcmd::TransferLength(count, 2048, length)) return 1;
    CommandBlock cdb{0xFF, 0x42, 0x00, area};
    cdb.PutBE32(4, lba);
    cdb.PutBE32(8, count);
    return Issue(kAnyTarget, cdb, kDataOut, data, length, kTimeout20);
}
