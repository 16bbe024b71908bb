/*
 * Answers the SCSI commands common to the drives from a LUN's configuration and its sector store.
 * AnswerSharedCommand picks a handler by the first CDB byte; the handler decodes the big-endian
 * fields, checks them and returns either data or a CHECK CONDITION with sense codes. INQUIRY and
 * REQUEST SENSE cut their data to the host's allocation length, while a READ that does not fit the
 * host's buffer is refused whole.
 */
#include "emulator/SharedCommands.h"

#include <algorithm>

#include "emulator/ByteOrder.h"

namespace emulator {
namespace {

enum Opcode : std::uint8_t {
    kTestUnitReady = 0x00,
    kRequestSense = 0x03,
    kInquiry = 0x12,
    kReadCapacity10 = 0x25,
    kRead10 = 0x28,
    kWrite10 = 0x2A,
};

// Fixed-width text as INQUIRY wants it: padded with spaces, cut when too long, no ending zero. A
// 3-character vendor in 8 bytes gets five spaces. The vector must already reach at + width.
void PutText(std::vector<std::uint8_t>& out, std::size_t at, std::size_t width, const std::string& text)
{
    for (std::size_t i = 0; i < width; ++i) out[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

ScsiReply InvalidField()
{
    return ScsiReply::CheckCondition(sense::kIllegalRequest, 0x24, 0x00);
}

ScsiReply Inquiry(Drive& drive, const ScsiRequest& r)
{
    if (r.cdb.size() < 6) return InvalidField();
    const BankLun& lun = drive.LunConfig(r.lun);
    const std::size_t allocation = BigEndian(r.cdb.subspan(3, 2));
    std::vector<std::uint8_t> data;
    if (r.cdb[1] & 0x01) {  // vital product data
        const std::uint8_t page = r.cdb[2];
        std::vector<std::uint8_t> body;
        if (page == 0x00) {
            // The list of supported pages, this one included; a page added below belongs here too.
            body = {0x00, 0x80};
        } else if (page == 0x80) {
            body.assign(drive.Serial().begin(), drive.Serial().end());
        } else {
            return InvalidField();
        }
        data = {static_cast<std::uint8_t>(lun.scsiType), page, 0, static_cast<std::uint8_t>(body.size())};
        data.insert(data.end(), body.begin(), body.end());
    } else {
        if (r.cdb[2] != 0) return InvalidField();
        data.assign(36, 0);
        data[0] = static_cast<std::uint8_t>(lun.scsiType);
        data[1] = lun.removable ? 0x80 : 0x00;
        data[2] = 0x06;  // SPC-4
        data[3] = 0x02;  // response data format
        PutText(data, 8, 8, lun.vendor);
        PutText(data, 16, 16, lun.model);
        PutText(data, 32, 4, lun.revision);
        data.insert(data.end(), lun.inquiryTail.begin(), lun.inquiryTail.end());
        // Counts the bytes after byte 4: 36 - 5 = 31 without a tail. Set before the cut below, so
        // that a host with a short buffer still learns the full length.
        data[4] = static_cast<std::uint8_t>(std::min<std::size_t>(data.size() - 5, 255));
    }
    data.resize(std::min(data.size(), allocation));
    return ScsiReply::WithData(std::move(data));
}

ScsiReply RequestSense(Drive& drive, const ScsiRequest& r)
{
    std::vector<std::uint8_t>& last = drive.LastSense(r.lun);
    // Sense is handed out once: the exchange empties the kept copy, and the next request gets "no
    // sense".
    std::vector<std::uint8_t> data = last.empty() ? FixedSense(0, 0, 0) : std::exchange(last, {});
    const std::size_t allocation = r.cdb.size() > 4 ? r.cdb[4] : 0;
    data.resize(std::min(data.size(), allocation));
    return ScsiReply::WithData(std::move(data));
}

ScsiReply ReadCapacity(Drive& drive, const ScsiRequest& r)
{
    const LunStore& store = drive.Lun(r.lun);
    std::vector<std::uint8_t> data(8, 0);
    // The address of the last sector, not the number of sectors: 1000 sectors give 999. Larger
    // stores report 0xFFFFFFFF, which tells the host to ask with READ CAPACITY(16).
    PutBigEndian(std::span(data).first(4),
                 static_cast<std::uint32_t>(std::min<std::uint64_t>(store.Sectors() - 1, 0xFFFFFFFF)));
    PutBigEndian(std::span(data).subspan(4, 4), store.SectorSize());
    return ScsiReply::WithData(std::move(data));
}

ScsiReply ReadOrWrite(Drive& drive, const ScsiRequest& r)
{
    if (r.cdb.size() < 10) return InvalidField();
    LunStore& store = drive.Lun(r.lun);
    const std::uint64_t lba = BigEndian(r.cdb.subspan(2, 4));
    const std::uint64_t count = BigEndian(r.cdb.subspan(7, 2));
    // Checked before the byte count is used, so that no buffer is allocated for sectors outside
    // the store. 0x21 is "logical block address out of range".
    if (!store.InRange(lba, count)) return ScsiReply::CheckCondition(sense::kIllegalRequest, 0x21, 0x00);
    const std::size_t bytes = count * store.SectorSize();
    if (r.cdb[0] == kRead10) {
        if (r.direction != platform::DataDirection::kIn || r.dataInLength < bytes) return InvalidField();
        std::vector<std::uint8_t> data(bytes);
        if (!store.Read(lba, data)) return ScsiReply::CheckCondition(sense::kMediumError, 0x11, 0x00);
        return ScsiReply::WithData(std::move(data));
    }
    // Type 5 is a CD/DVD device, which here has no write command. The range check comes first, so
    // a write past its end reports 0x21 instead.
    if (drive.LunConfig(r.lun).scsiType == 5) return ScsiReply::CheckCondition(sense::kIllegalRequest, 0x20, 0x00);
    // The host may send more than the sectors need; only the first bytes are written.
    if (r.direction != platform::DataDirection::kOut || r.dataOut.size() < bytes) return InvalidField();
    if (!store.Write(lba, r.dataOut.first(bytes))) return ScsiReply::CheckCondition(sense::kMediumError, 0x0C, 0x00);
    ScsiReply reply;
    reply.transferred = bytes;
    return reply;
}

}  // namespace

// Keep in step with the switch in AnswerSharedCommand.
bool IsSharedCommand(std::uint8_t opcode)
{
    switch (opcode) {
    case kTestUnitReady:
    case kRequestSense:
    case kInquiry:
    case kReadCapacity10:
    case kRead10:
    case kWrite10: return true;
    default: return false;
    }
}

// Reads cdb[0] unchecked, so the caller must pass a CDB of at least one byte.
ScsiReply AnswerSharedCommand(Drive& drive, const ScsiRequest& request)
{
    switch (request.cdb[0]) {
    case kTestUnitReady: return ScsiReply::Good();
    case kRequestSense: return RequestSense(drive, request);
    case kInquiry: return Inquiry(drive, request);
    case kReadCapacity10: return ReadCapacity(drive, request);
    case kRead10:
    case kWrite10: return ReadOrWrite(drive, request);
    default: return ScsiReply::CheckCondition(sense::kIllegalRequest, 0x20, 0x00);
    }
}

}  // namespace emulator
