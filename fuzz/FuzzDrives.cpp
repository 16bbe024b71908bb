/*
 * Sets up emulated drives on files in the scratch folder. The bank is loaded once from text, and
 * its drives are then opened against a "state" subfolder that is emptied first, so nothing one
 * input stored reaches the next. A bank or drive that fails to open fails a Require, since the
 * setup is not what is being fuzzed.
 */
#include "fuzz/FuzzDrives.h"

#include <cstdio>
#include <filesystem>

#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"

namespace fuzz {

void SetScramblerSettings(platform::Settings& s)
{
    s.Set("sdk", "scrambler_marker", "90");
    s.Set("sdk", "scrambler_addend", "4660");
    s.Set("sdk", "scrambler_tap1", "15");
    s.Set("sdk", "scrambler_tap2", "13");
    s.Set("sdk", "scrambler_tap3", "4");
}

emulator::Bank LoadFuzzBank(const std::string& text, const std::string& name)
{
    const auto& folder = ScratchFolder();
    WriteScratchFile(folder / name, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    WriteScratchFile(folder / "cd.img", std::vector<std::uint8_t>(16 * 4096, 0));
    std::string error;
    auto loaded = emulator::LoadBank(folder / name, folder, &error);
    Require(loaded.has_value(), "the fuzzing bank loads");
    // Moves the bank out of the optional; returning *loaded alone would copy it.
    return std::move(*loaded);
}

void EmptyDriveState()
{
    const auto state = ScratchFolder() / "state";
    std::filesystem::remove_all(state);
    std::filesystem::create_directories(state);
}

std::unique_ptr<emulator::Drive> OpenDrive(const emulator::BankDrive& config, unsigned port,
                                           const platform::Settings& settings)
{
    std::string error;
    auto drive = emulator::Drive::Open(config, port, ScratchFolder() / "state", settings, &error);
    // Printed before the Require, whose message names neither the drive nor the reason.
    if (drive == nullptr) std::fprintf(stderr, "%s: %s\n", config.serial.c_str(), error.c_str());
    Require(drive != nullptr, "the fuzzing drives open");
    return drive;
}

std::vector<std::unique_ptr<emulator::Drive>> FreshDrives(const emulator::Bank& bank, const platform::Settings& settings)
{
    EmptyDriveState();
    std::vector<std::unique_ptr<emulator::Drive>> drives;
    for (const emulator::BankDrive& config : bank.drives) {
        // Ports count from 1: the size is read before the push, so the first drive gets 1, the
        // second 2.
        drives.push_back(OpenDrive(config, static_cast<unsigned>(drives.size() + 1), settings));
    }
    return drives;
}

}  // namespace fuzz
