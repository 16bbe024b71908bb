// The figure of a family's CD-ROM burn: the burn through the family's library, opened as
// the program opens it, against its peer, the same image sent as plain FF 42 block writes
// of 32 blocks (the burn's runs of 64 KiB) to a copy of the drive whose CD-ROM area is open,
// on the same emulator in the same run.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace bench {

// The default bank's drive of the family, its CD-ROM LUN of imageBytes, and the open copy
// (serial letter 8 'B', CD-ROM Y, secure Z, cdLocked false) with plainModel's keys added to
// its model. Empty, with *error, when the bank has no such drive.
nlohmann::json LockedAndPlainCdBank(const std::string& family, std::size_t imageBytes,
                                    const nlohmann::json& plainModel, std::string* error);

// On such a bank: the library of controllerType set on the first drive's secure letter, a
// patterned image of imageBytes burnt through it and written plainly to the copy, turns
// times each after a warm-up (the best counts), and the figure line named `what`. False,
// with *error, when a step fails.
bool PrintBurnFigure(const nlohmann::json& bank, int controllerType, std::size_t imageBytes, int turns,
                     const std::string& what, std::string* error);

}  // namespace bench
