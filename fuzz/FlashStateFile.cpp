// A flash drive's state file (flash.json in its model folder), read when the drive is
// opened, and what the firmware's handlers then rely on of it.
#include <cstddef>
#include <cstdint>

#include "emulator/flash/FlashConfig.h"
#include "emulator/flash/FlashState.h"
#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzz::Require;
    using emulator::flash::PartitionTable;
    const auto file = fuzz::ScratchFolder() / "flash.json";
    fuzz::WriteScratchFile(file, {data, size});
    std::string error;
    const auto state = emulator::flash::LoadFlashState(file, &error);
    if (!state) {
        Require(!error.empty(), "a state file that is there but unreadable says why");
        return 0;
    }
    for (const char* name : emulator::flash::kPageNames) {
        const auto page = state->pages.find(name);
        Require(page != state->pages.end() && page->second.size() == emulator::flash::kPageSize,
                "every page the page commands answer is there, 528 bytes long");
    }
    Require(state->scrambled.size() == 508, "the scrambled block keeps its 508 data bytes");
    Require(state->table.Count() <= PartitionTable::kEntries && state->applied.Count() <= PartitionTable::kEntries,
            "a partition table counts at most its eight entries");
    return 0;
}
