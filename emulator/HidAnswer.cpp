/*
 * Writes an answer straight into the caller's frame as a count of entries followed by the entries.
 * Count and entries are both worked out from the same optional parts, so a part added to one must
 * be added to the other.
 */
#include "emulator/HidAnswer.h"

#include "emulator/ReplyFrame.h"

namespace emulator {

// The fields in the order of their keys, as the reply's message had them.
bool EncodeHidAnswer(const HidAnswer& answer, std::optional<std::uint64_t> id, platform::SecureBytes& frame)
{
    ReplyFrame reply(frame);
    const HidOpened* o = answer.opened ? &*answer.opened : nullptr;
    // The 9 stands for the fields of HidOpened, which are written in four groups below. An open
    // answered with an id thus announces 1 + 9 + 1 = 11 entries.
    reply.Begin(1 + (o ? 9 : 0) + (id ? 1 : 0) + (answer.report ? 1 : 0) + (answer.string ? 1 : 0) +
                (answer.whole ? 1 : 0) + (answer.written ? 1 : 0));
    reply.Int("code", answer.code);
    if (o) {
        reply.Uint("feature", o->featureLength);
        reply.Uint("handle", o->handle);
    }
    if (id) reply.Uint("id", *id);
    if (o) {
        reply.Uint("in", o->inputLength);
        reply.Uint("out", o->outputLength);
        reply.Uint("pid", o->productId);
    }
    if (answer.report) reply.Bytes("report", *answer.report);
    if (o) reply.Text("serial", o->serial);
    if (answer.string) reply.Bytes("string", *answer.string);
    if (o) {
        reply.Uint("usage", o->usage);
        reply.Uint("usagePage", o->usagePage);
        reply.Uint("vid", o->vendorId);
    }
    if (answer.whole) reply.Uint("whole", *answer.whole);
    if (answer.written) reply.Uint("written", *answer.written);
    return reply.Finish();
}

}  // namespace emulator
