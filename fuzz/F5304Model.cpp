// What the 0x5304 drive reads: its bank entry's "model" object (with no test data set), the
// fingerprint state it keeps between runs, and the processor's frames as the host sends
// them (the scrambler's taps from the input).
#include <cstddef>
#include <cstdint>

#include "emulator/f5304/F5304Config.h"
#include "emulator/f5304/FpState.h"
#include "emulator/f5304/FrameCodec.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"

using fuzz::Require;
namespace f5304 = emulator::f5304;

// The input is consumed in a fixed order: model text, state file, four tap bytes, then the frame.
// A refusal in one stage does not stop the later ones, so a single input can exercise all of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput in(data, size);
    const auto model = nlohmann::json::parse(in.TextPart(), nullptr, false);
    if (!model.is_discarded()) {
        std::string error;
        // The drive's defaults are merged in before reading, so the reader sees the completed
        // object and not the bare input.
        const auto config = f5304::ReadF5304Config(f5304::WithDriveDefaults(model), platform::Settings{}, &error);
        Require(config.has_value() == error.empty(), "a refusal says why, a model that plays says nothing");
        Require(!config || (config->samples >= 1 && config->samples <= 15), "an enrolment takes 1 to 15 samples");
    }

    const auto file = fuzz::ScratchFolder() / "fp.json";
    fuzz::WriteScratchFile(file, in.Part());
    std::string error;
    if (const auto state = f5304::LoadFpState(file, &error)) {
        // A record slot may be empty, and only a filled one has a name to measure.
        for (const auto& r : state->records) Require(!r || r->name.size() <= 64, "a record's name fits its 64 bytes");
        Require(f5304::SaveFpState(*state, file), "the state is written back");
        // The save overwrote the input's file, so this load sees only what SaveFpState wrote.
        const auto reread = f5304::LoadFpState(file, &error);
        Require(reread && *reread == *state, "what was written reads back the same");
    } else {
        Require(!error.empty(), "a file that is there but not read says why");
    }

    std::uint32_t taps = 0x80000000;
    // The bytes are ORed in little endian over a top bit that stays set: 01 02 03 04 gives
    // 0x84030201, and four zero bytes still leave 0x80000000.
    for (int i = 0; i < 4; ++i) taps |= static_cast<std::uint32_t>(in.Byte()) << 8 * i;
    const f5304::FrameCodec codec(taps);
    emulator::flash::Cdb cdb{0xFF, 0x10, 0x02};
    const auto rest = in.Rest();
    // Raw input may well be refused, which is fine; the checks apply only to a frame that opened.
    if (const auto frame = codec.Open(rest, cdb, std::nullopt)) {
        Require(frame->size() == f5304::kFrame, "an opened frame is whole");
        Require(std::equal(cdb.begin(), cdb.end(), frame->begin() + 464), "it carries the command block");
    }
    // The payload is cut to what one frame can carry. A shorter one is compared over its own
    // length only, so the frame's remaining bytes are not checked.
    const auto payload = rest.first(std::min(rest.size(), f5304::kFrameData));
    const auto back = codec.Open(codec.Seal(payload, cdb, std::nullopt, f5304::ReplyFault::kNone), cdb, std::nullopt);
    Require(back && std::equal(payload.begin(), payload.end(), back->begin()), "a sealed frame opens to its data");
    return 0;
}
