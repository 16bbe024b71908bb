/*
 * Records the requests a run sends to the emulator and times them again without the library, to
 * show what the library itself costs. PrintReplayFigure leads: CaptureStream keeps the frames and
 * the command log, RawReplay sends the same frames, and ReplayMatches checks that the log comes
 * out the same. Timed turns then alternate between the run and the replay. Last, BareSocketSeconds
 * sends the frames to a child that only returns the replies saved from the first replay.
 */
#include "bench/support/CommandStream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "bench/support/BareSocketPeer.h"
#include "bench/support/Figure.h"
#include "platform/emulated/WireFrames.h"

namespace bench {
namespace {

// Shared by the capture and the replays: recorded frames fit only if the emulator draws the same
// random values again.
constexpr std::uint64_t kSeed = 29;

bool Controlled(emutest::EmulatorProcess& emulator, const nlohmann::json& request, std::string* error)
{
    const nlohmann::json reply = emulator.Control(request);
    // A reply without a code reads as -1 and so counts as a refusal.
    if (reply.value("code", -1) == 0) return true;
    *error = "the emulator refused " + request.dump() + ": " + reply.dump();
    return false;
}

// The frames of a capture file: each a 4-byte little-endian length and that many bytes.
std::vector<std::vector<std::uint8_t>> ReadFrames(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        // The top byte is widened before its shift; as an int, a value of 128 or more would reach
        // the sign bit. The bytes 05 01 00 00 give 261.
        const std::size_t n = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::size_t{bytes[at + 3]} << 24;
        // A frame cut off at the end of the file is dropped.
        if (at + 4 + n > bytes.size()) break;
        // The length stays in front, so the frame can be sent again as it is.
        frames.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + 4 + n));
        at += 4 + n;
    }
    return frames;
}

double Seconds(const std::function<bool()>& run, bool* ok)
{
    const auto start = std::chrono::steady_clock::now();
    *ok = run() && *ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::size_t CommandStream::Bytes() const
{
    std::size_t n = 0;
    for (const auto& f : frames) n += f.size();
    return n;
}

// The error text is dropped here, so callers supply their own message.
bool SeedEmulator(emutest::EmulatorProcess& emulator)
{
    std::string error;
    return Controlled(emulator, {{"op", "random"}, {"seed", kSeed}}, &error);
}

CommandStream CaptureStream(emutest::EmulatorProcess& emulator, const std::function<bool()>& run, std::string* error)
{
    const std::filesystem::path file = emulator.Folder() / "capture.bin";
    emulator.CommandLog(true);
    if (!Controlled(emulator, {{"op", "random"}, {"seed", kSeed}}, error) ||
        !Controlled(emulator, {{"op", "capture"}, {"file", file.string()}}, error)) {
        return {};
    }
    const bool ran = run();
    // Ends the capture, and does so before the run's result is looked at, so a failed run does not
    // leave the emulator recording.
    if (!Controlled(emulator, {{"op", "capture"}}, error)) return {};
    if (!ran) {
        *error = "the run to capture failed";
        return {};
    }
    CommandStream stream{ReadFrames(file), emulator.CommandLog(true)};
    std::filesystem::remove(file);
    // An empty list of frames is how callers recognise a failure.
    if (stream.frames.empty()) *error = "the run sent no request";
    return stream;
}

std::unique_ptr<RawReplay> RawReplay::Open(const std::string& socket, std::string* error)
{
    platform::emulated::UniqueFd fd = platform::emulated::ConnectEmulator(socket, "devices", error);
    if (!fd) return nullptr;
    return std::unique_ptr<RawReplay>(new RawReplay(std::move(fd)));
}

// Sends a frame only after the answer to the one before has come, so the requests keep their order
// and each costs a full round trip.
bool RawReplay::Play(const CommandStream& stream, std::vector<std::vector<std::uint8_t>>* replies)
{
    for (const auto& frame : stream.frames) {
        if (!platform::emulated::WriteBytes(fd_.Get(), frame)) return false;
        const auto reply = replies_.Next(fd_.Get());
        if (!reply) return false;
        if (replies) {
            // The reader hands over the body alone, so its little-endian length is put back in
            // front; a 261-byte body gets 05 01 00 00. BareSocketPeer needs replies in this whole
            // form.
            std::vector<std::uint8_t>& whole = replies->emplace_back(4);
            const auto n = static_cast<std::uint32_t>(reply->size());
            for (int i = 0; i < 4; ++i) whole[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
            whole.insert(whole.end(), reply->begin(), reply->end());
        }
    }
    return true;
}

double BareSocketSeconds(const CommandStream& stream, std::vector<std::vector<std::uint8_t>> replies, int turns,
                         std::string* error)
{
    // With one reply for each frame, the child is back at its first reply when a new pass starts,
    // so requests and answers stay paired.
    const auto bare = BareSocketPeer::Start(std::move(replies), error);
    if (!bare) return -1;
    bool ok = true;
    double best = 1e9;
    for (int turn = 0; turn <= turns && ok; ++turn) {
        best = std::min(best, Seconds([&] {
                                  for (const auto& frame : stream.frames) {
                                      if (!bare->RoundTrip(frame)) return false;
                                  }
                                  return true;
                              },
                              &ok));
    }
    if (!ok) *error = "a bare socket round trip failed";
    return ok ? best : -1;
}

// The command count must not be zero. For example, 3 ms against 1 ms over 100 commands is 30 us
// against 10 us, a cost of 20 us each.
void PrintCostOverSocket(const std::string& what, double ourSeconds, double bareSeconds, std::size_t commands)
{
    const double n = static_cast<double>(commands);
    char detail[160];
    std::snprintf(detail, sizeof detail,
                  "our cost %.1f us a command over a bare Unix-socket round trip of the same frames "
                  "(%.1f us against %.1f us, %zu commands)",
                  (ourSeconds - bareSeconds) / n * 1e6, ourSeconds / n * 1e6, bareSeconds / n * 1e6, commands);
    PrintMeasure(what, detail);
}

bool ReplayMatches(emutest::EmulatorProcess& emulator, const CommandStream& stream,
                   const std::function<bool()>& play, std::string* error)
{
    emulator.CommandLog(true);
    if (!play()) {
        *error = "the replay did not go through";
        return false;
    }
    const std::vector<std::string> log = emulator.CommandLog(true);
    const auto parted = std::mismatch(log.begin(), log.end(), stream.log.begin(), stream.log.end());
    if (parted.first == log.end() && parted.second == stream.log.end()) return true;
    *error = "the replay met other answers than the library at line " +
             std::to_string(parted.first - log.begin() + 1) + ": \"" +
             (parted.first != log.end() ? *parted.first : "") + "\" against \"" +
             (parted.second != stream.log.end() ? *parted.second : "") + "\"";
    return false;
}

// Both prepare and the seed go before each pass on the emulator, so that the run and its replay
// meet the same state.
bool PrintReplayFigure(emutest::EmulatorProcess& emulator, const std::string& what, const std::function<bool()>& prepare,
                       const std::function<bool()>& run, int turns, double bytes, std::string* error,
                       const RequiredWork& required)
{
    if (!prepare()) {
        *error = "the preparation failed";
        return false;
    }
    const CommandStream stream = CaptureStream(emulator, run, error);
    if (stream.frames.empty()) return false;
    const auto replay = RawReplay::Open(emulator.Socket(), error);
    if (!replay) return false;
    const auto play = [&] { return replay->Play(stream); };
    // The first replay, untimed, shows that the replay plays what the library played; its
    // answers are the bare socket's.
    std::vector<std::vector<std::uint8_t>> replies;
    if (!prepare() || !SeedEmulator(emulator) ||
        !ReplayMatches(emulator, stream, [&] { return replay->Play(stream, &replies); }, error)) {
        // Neither prepare nor SeedEmulator fills in *error, so an empty text here means one of
        // them failed. This relies on *error being empty on entry.
        if (error->empty()) *error = "the preparation failed";
        return false;
    }
    // The work runs to its end before the first frame is sent, so the two times add up.
    const auto playWithWork = [&] { return required.run() && play(); };
    bool ok = true;
    double ours = 1e9, raw = 1e9, rawWithWork = 1e9;
    // No warm-up turn is needed: the capture has already run the library once and the check has
    // played the frames.
    for (int turn = 0; turn < turns && ok; ++turn) {
        ok = prepare() && SeedEmulator(emulator);
        ours = std::min(ours, Seconds(run, &ok));
        ok = ok && prepare() && SeedEmulator(emulator);
        raw = std::min(raw, Seconds(play, &ok));
        // rawWithWork then keeps its 1e9, which is never printed.
        if (!required.run) continue;
        ok = ok && prepare() && SeedEmulator(emulator);
        rawWithWork = std::min(rawWithWork, Seconds(playWithWork, &ok));
    }
    if (!ok) {
        *error = "a turn failed";
        return false;
    }
    const std::string peer = "the raw replay of its own " + std::to_string(stream.frames.size()) + " requests";
    // The ratio is the replay's time over ours: 80 ms against 100 ms gives 0.8, and the nearer to
    // 1, the less the library adds.
    PrintFigure(what, raw / ours, peer, Rate(bytes / ours) + " against " + Rate(bytes / raw));
    if (required.run) {
        PrintFigure(what, rawWithWork / ours, peer + " after " + required.what,
                    Rate(bytes / ours) + " against " + Rate(bytes / rawWithWork));
    }
    // Comes last because it takes the replies over; on failure it has already set *error.
    const double bare = BareSocketSeconds(stream, std::move(replies), turns, error);
    if (bare < 0) return false;
    PrintCostOverSocket(what, ours, bare, stream.frames.size());
    return true;
}

}  // namespace bench
