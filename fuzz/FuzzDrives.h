// Emulated drives for the targets that play the emulator's side: a bank of their own,
// read once, and its drives opened afresh (empty state) for every input.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "emulator/Bank.h"
#include "emulator/Drive.h"

namespace fuzz {

// The scrambler constants every flash drive needs, as the shared test data would give them.
void SetScramblerSettings(platform::Settings& settings);

// The bank text, written to the scratch folder as `name` beside a blank CD image
// "cd.img" (64 KiB) that its CD-ROM LUNs may name.
emulator::Bank LoadFuzzBank(const std::string& text, const std::string& name);
// Every drive of the bank, on a state folder emptied first.
std::vector<std::unique_ptr<emulator::Drive>> FreshDrives(const emulator::Bank& bank, const platform::Settings& settings);
// The same one at a time: the state folder emptied, then each drive when it is wanted.
void EmptyDriveState();
std::unique_ptr<emulator::Drive> OpenDrive(const emulator::BankDrive& config, unsigned port,
                                           const platform::Settings& settings);

}  // namespace fuzz
