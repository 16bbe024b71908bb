// The class-4 blocks (FF xx 04) and the further 06-group commands.
#include "sdk/commands/CSCSICommander_FF03.h"

#include <cstring>

using sdkcmd::CommandBlock;
using sdkcmd::kAnyTarget;
using sdkcmd::kNoStaging;
using sdkcmd::kScsiTargets;
using sdkcmd::StagingBlock;

namespace {

// Sends the FF xx 04 commands and a set of commands that start with 0x06. The class-4 writers and
// readers share two helpers, Class4Out and Class4In, which always move a full 512-byte stage and
// copy only the useful part from or to the caller. The public methods therefore do little more
// than check pointers and lengths and choose a number and a size. The 0x06 commands use Issue
// directly, except for ReadVendorB0, which stages its eight bytes.
constexpr std::uint32_t kTimeout = 10;
constexpr std::uint32_t kSector = 512;

}  // namespace

std::uint32_t CSCSICommander_FF03::Class4Out(std::uint8_t sub, const std::uint8_t* data, std::size_t size) const
{
    if (data == nullptr) return 1;
    const CommandBlock cdb{0xFF, sub, 0x04};
    // The device receives 512 bytes even for a 16-byte item: the stage starts as zeros and only
    // its first size bytes are replaced.
    return Staged(
        kAnyTarget, cdb, kDataOut, kSector, kTimeout, [&](StagingBlock& s) { s.Copy(0, data, size); }, kNoStaging);
}

std::uint32_t CSCSICommander_FF03::Class4In(const CommandBlock& cdb, std::uint8_t* out, std::size_t size) const
{
    // A full sector is requested whatever size is. For a size of 16 the other 496 bytes are
    // dropped with the stage, so out needs room for only 16.
    return Staged(kAnyTarget, cdb, kDataIn, kSector, kTimeout, kNoStaging,
                  [&](StagingBlock& s) { std::memcpy(out, s.data(), size); });
}

std::uint32_t CSCSICommander_FF03::Class4Read00(std::uint8_t* out, std::uint32_t length) const
{
    if (out == nullptr || length < kSector) return 2;
    return Class4In(CommandBlock{0xFF, 0x00, 0x04}, out, kSector);
}

std::uint32_t CSCSICommander_FF03::Class4Write01(const std::uint8_t* field1, const std::uint8_t* field2,
                                                 const std::uint8_t* field3, const std::uint8_t* field4,
                                                 const std::uint8_t* field5, const std::uint8_t* field6,
                                                 const std::uint8_t* field7, const std::uint8_t* field8,
                                                 const std::uint8_t* field9, const std::uint8_t* field10) const
{
    if (field1 == nullptr || field9 == nullptr || field10 == nullptr) return 1;
    const std::uint8_t* fields[] = {field1, field2, field3, field4, field5, field6, field7, field8, field9};
    const CommandBlock cdb{0xFF, 0x01, 0x04};
    return Staged(
        kAnyTarget, cdb, kDataOut, kSector, kTimeout,
        [&](StagingBlock& s) {
            // Field i + 1 starts at 32 * i: field1 at 0 and field9 at 256, ending at 287. field10
            // follows at 384 and ends at 447, so bytes 288-383 and those from 448 on stay zero.
            for (std::size_t i = 0; i < 9; ++i) s.Copy(32 * i, fields[i], 32);
            s.Copy(384, field10, 64);
        },
        kNoStaging);
}

std::uint32_t CSCSICommander_FF03::Class4Write02(const std::uint8_t* data) const { return Class4Out(0x02, data, 32); }

std::uint32_t CSCSICommander_FF03::Class4Read03(std::uint8_t* out, std::uint32_t length) const
{
    if (out == nullptr || length < 16) return 2;
    return Class4In(CommandBlock{0xFF, 0x03, 0x04}, out, 16);
}

std::uint32_t CSCSICommander_FF03::Class4Write04(const std::uint8_t* data) const { return Class4Out(0x04, data, 16); }
std::uint32_t CSCSICommander_FF03::Class4Write05(const std::uint8_t* data) const { return Class4Out(0x05, data, 16); }
std::uint32_t CSCSICommander_FF03::Class4Write06(const std::uint8_t* data) const { return Class4Out(0x06, data, 16); }

std::uint32_t CSCSICommander_FF03::Class4Command07() const
{
    const CommandBlock cdb{0xFF, 0x07, 0x04};
    return Issue(kAnyTarget, cdb, kNoData, nullptr, 0, kTimeout);
}

std::uint32_t CSCSICommander_FF03::Class4Read08(std::uint8_t p, const std::uint8_t* parameter, std::uint8_t* out,
                                                std::uint32_t length) const
{
    if (parameter == nullptr || out == nullptr) return 1;
    // Only the 256 bytes that are kept must fit; the 512 that arrive land in the stage of
    // Class4In.
    if (length < 256) return 2;
    CommandBlock cdb{0xFF, 0x08, 0x04, p};
    // Eight bytes from offset 4 fill the block to its last byte, 11.
    cdb.Copy(4, parameter, 8);
    return Class4In(cdb, out, 256);
}

std::uint32_t CSCSICommander_FF03::Class4Write08(const std::uint8_t* data, std::uint32_t length) const
{
    if (data == nullptr) return 1;
    if (length < 16) return 2;
    return Class4Out(0x08, data, 16);
}

std::uint32_t CSCSICommander_FF03::Class4Read09(std::uint8_t* out, std::uint32_t length) const
{
    if (out == nullptr) return 1;
    if (length < 16) return 2;
    return Class4In(CommandBlock{0xFF, 0x09, 0x04}, out, 16);
}

std::uint32_t CSCSICommander_FF03::VendorCommand13(std::uint8_t p) const
{
    const CommandBlock cdb{0x06, 0x13, p};
    return Issue(kAnyTarget, cdb, kNoData, nullptr, 0, kTimeout);
}

std::uint32_t CSCSICommander_FF03::VendorCommandBF() const
{
    const CommandBlock cdb{0x06, 0xBF};
    return Issue(kScsiTargets, cdb, kNoData, nullptr, 0, kTimeout);
}

std::uint32_t CSCSICommander_FF03::VendorCommandB3(std::uint8_t p) const
{
    const CommandBlock cdb{0x06, 0xB3, p};
    return Issue(kScsiTargets, cdb, kNoData, nullptr, 0, kTimeout);
}

std::uint32_t CSCSICommander_FF03::ReadVendorB0(std::uint8_t* out, std::uint32_t length) const
{
    if (out == nullptr) return 1;
    if (length < 8) return 2;
    const CommandBlock cdb{0x06, 0xB0, 0x00, 0x00, 0x08};
    // On success 8 bytes are copied, even if length is larger; the rest of out is left as it was.
    return Staged(kAnyTarget, cdb, kDataIn, 8, kTimeout, kNoStaging,
                  [out](StagingBlock& s) { std::memcpy(out, s.data(), 8); });
}

std::uint32_t CSCSICommander_FF03::WriteVendorB1(std::uint8_t a, std::uint8_t b, std::uint16_t c,
                                                 const std::uint8_t* buffer, std::uint16_t count) const
{
    if (buffer == nullptr) return 1;
    CommandBlock cdb{0x06, 0xB1, a};
    // Two-byte fields are big-endian in this group, unlike the little-endian fields of the FF
    // blocks: c = 0x0102 travels as 01 02 in bytes 3-4.
    cdb.PutBE16(3, c);
    cdb[5] = b;
    cdb.PutBE16(7, count);
    // The block carries the count in sectors while Issue takes bytes. The largest count, 65535,
    // gives 33,553,920 bytes, which fits in 32 bits.
    return Issue(kAnyTarget, cdb, kDataOut, const_cast<std::uint8_t*>(buffer), std::uint32_t{count} * kSector,
                 kTimeout);
}

std::uint32_t CSCSICommander_FF03::ReadVendorB2(std::uint8_t a, std::uint16_t c, std::uint8_t* buffer,
                                                std::uint16_t count) const
{
    if (buffer == nullptr && count != 0) return 1;
    CommandBlock cdb{0x06, 0xB2, a};
    cdb.PutBE16(3, c);
    cdb.PutBE16(7, count);
    // A count of 0 makes this a command without data, which is why the check above lets a null
    // buffer through in that case.
    return Issue(kAnyTarget, cdb, count == 0 ? kNoData : kDataIn, buffer, std::uint32_t{count} * kSector, kTimeout);
}

std::uint32_t CSCSICommander_FF03::WriteVendor1F(const std::uint8_t* buffer, std::uint32_t length) const
{
    if (buffer == nullptr) return 1;
    CommandBlock cdb{0x06, 0x1F, 0x00};
    cdb[10] = 0xB1;
    cdb[11] = 0x80;
    // length is not written into the block; it reaches the transport only as the transfer size,
    // exactly as the caller gave it.
    return Issue(kAnyTarget, cdb, kDataOut, const_cast<std::uint8_t*>(buffer), length, kTimeout);
}
