// The answers to protocol requests (PROTOCOL.md), run under the emulator's lock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/Emulator.h"
#include "emulator/HidAnswer.h"
#include "emulator/RequestFields.h"
#include "emulator/ScsiAnswer.h"

namespace emulator {

// What one connection holds: its HID handles (by handle: the drive and its generation).
struct Session {
    struct HidHandle {
        Drive* drive;
        std::uint64_t generation;
    };
    std::uint64_t id = 0;
    std::map<std::uint64_t, HidHandle> hids;
    pid_t pid = 0;  // the client's process, as the socket tells it
};

// Both throw RequestError for a request they cannot read. SCSI requests are served by
// HandleScsi, HID requests by HandleHid.
Message HandleDeviceRequest(Emulator& emulator, Session& session, const Message& request);
Message HandleControlRequest(Emulator& emulator, const Message& request);

// A SCSI request ("op": "scsi" on a devices connection), read in place from its frame so
// that its data are never copied; throws RequestError for a request it cannot read.
ScsiAnswer HandleScsi(Emulator& emulator, const platform::emulated::CborFields& request);

// A HID request ("op": "hid.…" on a devices connection), read in place from its frame;
// throws RequestError for a request it cannot read.
HidAnswer HandleHid(Emulator& emulator, Session& session, std::string_view op,
                    const platform::emulated::CborFields& request);

// The fault kind of a command that is carried out and whose answer is then lost.
inline constexpr std::string_view kLoseAnswer = "lose-answer";

// What a fault that hit a request does: the code of a kind every request plays (busy,
// timeout, unplug). Otherwise nothing: a kind in callerKinds the caller plays itself,
// any other goes to the drive's model (Drive::ActiveFault).
std::optional<int> PlayFault(Emulator& emulator, Drive& drive, const Fault& fault,
                             std::initializer_list<std::string_view> callerKinds = {});
// Adds "SERIAL what -> code" and the model's notes to the command log.
void LogRequest(Emulator& emulator, Drive& drive, const std::string& what, int code);

}  // namespace emulator
