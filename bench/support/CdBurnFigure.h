// The figure of a family's CD-ROM burn: the burn through the family's library, opened as
// the program opens it, against its peer, the same image sent as plain FF 42 block writes
// of 32 blocks (the burn's runs of 64 KiB) to a copy of the drive whose CD-ROM area is open,
// on the same emulator in the same run; and the pieces of that peer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

#include "bench/support/EmulatedWrapper.h"
#include "platform/Devices.h"

namespace bench {

// The default bank's drive of the family, its CD-ROM LUN of imageBytes, and the open copy
// (serial letter 8 'B', CD-ROM Y, secure Z, cdLocked false) with plainModel's keys added to
// its model. Empty, with *error, when the bank has no such drive.
nlohmann::json LockedAndPlainCdBank(const std::string& family, std::size_t imageBytes,
                                    const nlohmann::json& plainModel, std::string* error);

// The letter of the first drive's secure LUN, '?' when it has none.
char SecureLetter(const nlohmann::json& bank);

// The pass-through node of the open copy's CD-ROM LUN; empty when it is not there.
std::string PlainCdTarget(platform::Devices& devices);

// The image (whole 2048-byte blocks) as FF 42 writes to the node; false at the first refusal.
bool PlainCdWrites(platform::ScsiPassThrough& scsi, const std::string& node, std::span<std::uint8_t> image);

// The cipher a protected burn must run besides its requests: n bytes of one run of the
// image (32 blocks, the last run maybe shorter) from in into out. The replay of the burn's
// requests is also timed after the image has gone through it run by run.
struct BurnWork {
    std::string what;
    std::function<bool(const std::uint8_t* in, std::uint8_t* out, std::size_t n)> encryptRun;
};

// On such a bank, opened with the wrapper on the first drive: a patterned image of
// imageBytes burnt through the wrapper and written plainly to the copy, turns times each
// after a warm-up (the best counts), and the figure line named `what`. False, with *error,
// when a step fails.
bool PrintBurnFigure(EmulatedWrapper& opened, std::size_t imageBytes, int turns, const std::string& what,
                     std::string* error, const BurnWork& work = {});

}  // namespace bench
