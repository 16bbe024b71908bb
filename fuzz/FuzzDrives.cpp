#include "fuzz/FuzzDrives.h"

#include <filesystem>

#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"

namespace fuzz {

emulator::Bank LoadFuzzBank(const std::string& text, const std::string& name)
{
    const auto& folder = ScratchFolder();
    WriteScratchFile(folder / name, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    WriteScratchFile(folder / "cd.img", std::vector<std::uint8_t>(16 * 4096, 0));
    std::string error;
    auto loaded = emulator::LoadBank(folder / name, folder, &error);
    Require(loaded.has_value(), "the fuzzing bank loads");
    return std::move(*loaded);
}

std::vector<std::unique_ptr<emulator::Drive>> FreshDrives(const emulator::Bank& bank, const platform::Settings& settings)
{
    const auto state = ScratchFolder() / "state";
    std::filesystem::remove_all(state);
    std::filesystem::create_directories(state);
    std::vector<std::unique_ptr<emulator::Drive>> drives;
    std::string error;
    for (const emulator::BankDrive& config : bank.drives) {
        drives.push_back(emulator::Drive::Open(config, static_cast<unsigned>(drives.size() + 1), state, settings, &error));
        Require(drives.back() != nullptr, "the fuzzing drives open");
    }
    return drives;
}

}  // namespace fuzz
