// A library's own command stream, captured at the emulator's socket and sent again raw:
// the peer that isolates our code. The emulator keeps every request frame the devices
// connections send while a capture runs (control "capture"), and draws its random bytes
// from a seed (control "random"), so that the same frames played again after the same seed
// meet the same answers: the command log of the replay must equal the capture's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/emulated/FrameReader.h"
#include "platform/emulated/UniqueFd.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace bench {

struct CommandStream {
    std::vector<std::vector<std::uint8_t>> frames;  // each as it went out: length and CBOR map
    std::vector<std::string> log;                   // the emulator's command log of them
    std::size_t Bytes() const;
};

// Runs run with the emulator seeded and capturing, the log cleared before: its frames and
// their log lines. Empty, with *error, when a step fails.
CommandStream CaptureStream(emutest::EmulatorProcess& emulator, const std::function<bool()>& run, std::string* error);

// A devices connection of its own that sends frames as they are and reads each answer
// whole, unread.
class RawReplay {
public:
    // Null with *error when the emulator does not answer.
    static std::unique_ptr<RawReplay> Open(const std::string& socket, std::string* error);
    // Every frame in turn; false when the emulator went away. With replies, each answer
    // as it came is kept there, a whole frame (length and CBOR bytes) each.
    bool Play(const CommandStream& stream, std::vector<std::vector<std::uint8_t>>* replies = nullptr);

private:
    explicit RawReplay(platform::emulated::UniqueFd fd) : fd_(std::move(fd)) {}

    platform::emulated::UniqueFd fd_;
    platform::emulated::FrameReader replies_;  // read as the emulated backend reads them
};

// The same frames over a bare Unix socket, each answered with the emulator's reply to it:
// the seconds of the whole stream, the best of turns; negative, with *error, on failure.
double BareSocketSeconds(const CommandStream& stream, std::vector<std::vector<std::uint8_t>> replies, int turns,
                         std::string* error);

// The line of what our run costs beyond the bare socket, per command of its stream.
void PrintCostOverSocket(const std::string& what, double ourSeconds, double bareSeconds, std::size_t commands);

// Whether the stream, played after the same seed, met what it met when captured: the
// emulator's command log of play (cleared first) equals the stream's. *error says where
// they part.
bool ReplayMatches(emutest::EmulatorProcess& emulator, const CommandStream& stream,
                   const std::function<bool()>& play, std::string* error);

// Seeds the emulator's random source as CaptureStream does.
bool SeedEmulator(emutest::EmulatorProcess& emulator);

// The host work a run must do besides sending its requests (encrypting what the replay
// sends ready), done the way the library does it: run before the replay in a turn of its own.
struct RequiredWork {
    std::string what;
    std::function<bool()> run;
};

// The figure of our run against the raw replay of its own commands, timed in turns after a
// warm-up that captures the stream; each turn of either starts from the same seed. prepare
// runs before each turn of either (untimed), run is ours. With required work, a second
// line sets our run against the replay that does that work too: what is left of the gap
// there is ours. False, with *error, when a step fails or the replay does not meet what
// the library met. A last line gives our cost per command over the bare socket
// (BareSocketSeconds).
bool PrintReplayFigure(emutest::EmulatorProcess& emulator, const std::string& what, const std::function<bool()>& prepare,
                       const std::function<bool()>& run, int turns, double bytes, std::string* error,
                       const RequiredWork& required = {});

}  // namespace bench
