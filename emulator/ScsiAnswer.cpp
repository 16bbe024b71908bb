/*
 * Encodes a drive's answer through ReplyFrame in one of two shapes: a short one when osError is
 * set, which leaves out status, sense and data, or the full one. The counts given to Begin follow
 * the same conditions as the fields written, and both must be changed together.
 */
#include "emulator/ScsiAnswer.h"

#include <algorithm>
#include <span>

#include "emulator/ReplyFrame.h"

namespace emulator {

// The fields in the order of their keys, as the reply's message had them.
bool EncodeScsiAnswer(const ScsiAnswer& answer, std::optional<std::uint64_t> id, platform::SecureBytes& frame)
{
    ReplyFrame reply(frame);
    const ScsiReply& r = answer.reply;
    if (r.osError != 0) {
        reply.Begin(id ? 2 : 1);
        reply.Int("code", r.osError);
        if (id) reply.Uint("id", *id);
        return reply.Finish();
    }
    const bool in = answer.direction == platform::DataDirection::kIn;
    const std::size_t sent = std::min(r.dataIn.size(), answer.dataInLength);
    // Code, sense, status and transferred make four; data in and an id add one each, so a read
    // with an id has 6 fields.
    reply.Begin((in ? 5 : 4) + (id ? 1 : 0));
    reply.Int("code", 0);
    if (in) reply.Bytes("data", std::span(r.dataIn).first(sent));
    if (id) reply.Uint("id", *id);
    reply.Bytes("sense", r.sense);
    reply.Uint("status", r.status);
    // For data in this is the count after the cut: 512 bytes with room for 96 report 96. Otherwise
    // the drive's own count is capped at what the host sent.
    reply.Uint("transferred", in ? sent : std::min(r.transferred, answer.dataOutLength));
    return reply.Finish();
}

}  // namespace emulator
