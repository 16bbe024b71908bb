/*
 * Answers three vendor opcodes on the CD LUN: an inquiry, a write switch and block transfers.
 * Request checks the command's length and passes it on, and the handlers then read fixed offsets
 * without checking again. The one state kept between requests is writeEnabled_, which 0xE8 sets,
 * Blocks consults and a power cycle clears. Other opcodes get no answer.
 */
#include "emulator/disk/VirtualCdModel.h"

#include <cstring>

#include "emulator/ByteOrder.h"

namespace emulator::disk {
namespace {

constexpr std::uint8_t kIllegalRequest = 0x05;
constexpr std::uint8_t kDataProtect = 0x07;
constexpr std::uint8_t kMediumError = 0x03;
constexpr std::size_t kMaxBlocksPerRequest = 12;

CdAnswer InvalidField()
{
    return CdAnswer::Check(kIllegalRequest, 0x24, 0x00);
}

}  // namespace

std::optional<CdAnswer> VirtualCdModel::Request(std::span<const std::uint8_t> cdb,
                                                std::span<const std::uint8_t> dataOut, CdBlocks& blocks)
{
    if (cdb.empty()) return std::nullopt;
    switch (cdb[0]) {
    case 0xE5: return cdb.size() >= 10 ? Inquiry(cdb) : InvalidField();
    case 0xE8:
        // Byte 1 is 0 to allow writing and 1 to forbid it; a refused value leaves the switch as it
        // was.
        if (cdb.size() < 16 || cdb[1] > 1) return InvalidField();
        writeEnabled_ = cdb[1] == 0;
        return CdAnswer{0, 0, 0, 0, std::vector<std::uint8_t>(32, 0)};
    case 0xDD: return cdb.size() >= 16 ? Blocks(cdb, dataOut, blocks) : InvalidField();
    default: return std::nullopt;
    }
}

CdAnswer VirtualCdModel::Inquiry(std::span<const std::uint8_t> cdb) const
{
    if (cdb[2] != 0) return InvalidField();  // client 0 only
    CdAnswer a;
    a.data.assign(kInquiryLength, 0);
    std::memcpy(a.data.data(), "eSATA-AAPT", 11);  // with its zero byte
    a.data[12] = cdb[3];                           // the host's echo bytes
    a.data[13] = cdb[4];
    // Low byte first: 128 is stored as 0x80, 0x00.
    a.data[14] = static_cast<std::uint8_t>(kInquiryLength);
    a.data[15] = static_cast<std::uint8_t>(kInquiryLength >> 8);
    // Cuts the answer to the big-endian length in bytes 7-8 and does not extend it: 36 gives 36
    // bytes, 512 still gives 128.
    a.data.resize(std::min<std::size_t>(a.data.size(), BigEndian(cdb.subspan(7, 2))));
    return a;
}

CdAnswer VirtualCdModel::Blocks(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                CdBlocks& blocks)
{
    const std::uint64_t first = BigEndian(cdb.subspan(2, 4));
    const std::uint64_t count = BigEndian(cdb.subspan(7, 2));
    const std::uint64_t end = std::min(kCdBlockLimit, blocks.Blocks());
    // Testing first >= end beforehand keeps end - first from wrapping. With end 179200, block
    // 179199 may be taken with count 1 but not 2.
    if (count == 0 || first >= end || count > end - first) return CdAnswer::Check(kIllegalRequest, 0x21, 0x00);
    if (cdb[1] == 0x01) {
        if (count != 1) return InvalidField();
        CdAnswer a;
        a.data.assign(kCdBlockSize, 0);
        if (!blocks.Read(first, a.data)) return CdAnswer::Check(kMediumError, 0x11, 0x00);
        return a;
    }
    // The host's data must match the count exactly, at most 12 * 4096 = 49152 bytes. These checks
    // precede the write switch, so a malformed write reports an invalid field even while writing
    // is off.
    if (cdb[1] != 0x02 || count > kMaxBlocksPerRequest || dataOut.size() != count * kCdBlockSize) return InvalidField();
    if (!writeEnabled_) return CdAnswer::Check(kDataProtect, 0x27, 0x00);
    if (!blocks.Write(first, dataOut)) return CdAnswer::Check(kMediumError, 0x0C, 0x00);
    return {};
}

}  // namespace emulator::disk
