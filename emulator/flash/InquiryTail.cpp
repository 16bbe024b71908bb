/*
 * Appends a signature to the shared standard INQUIRY answer by asking for that answer at full
 * length first and cutting the result only afterwards.
 */
#include "emulator/flash/InquiryTail.h"

#include <algorithm>

#include "emulator/ByteOrder.h"
#include "emulator/SharedCommands.h"

namespace emulator::flash {

std::optional<ScsiReply> InquiryWithTail(Drive& drive, const ScsiRequest& request, std::string_view tail)
{
    constexpr std::uint8_t kInquiry = 0x12;
    const bool standardInquiry = request.cdb.size() >= 6 && request.cdb[0] == kInquiry && (request.cdb[1] & 1) == 0;
    if (!standardInquiry || request.lun >= drive.LunCount() || !drive.LunConfig(request.lun).inquiryTail.empty()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> cdb(request.cdb.begin(), request.cdb.end());
    // Asks for 255 bytes, so a short allocation length from the host can't cut the shared answer
    // before the tail.
    PutBigEndian(std::span(cdb).subspan(3, 2), std::uint16_t{0xFF});
    ScsiRequest whole = request;
    whole.cdb = cdb;
    ScsiReply reply = AnswerSharedCommand(drive, whole);
    if (reply.status != 0) return reply;
    reply.dataIn.insert(reply.dataIn.end(), tail.begin(), tail.end());
    // Byte 4 counts the bytes after it, before the cut: 36 + 20 give 51.
    reply.dataIn[4] = static_cast<std::uint8_t>(reply.dataIn.size() - 5);
    reply.dataIn.resize(std::min<std::size_t>(reply.dataIn.size(), BigEndian(request.cdb.subspan(3, 2))));
    return reply;
}

}  // namespace emulator::flash
