// The 5104 drive's state file (f5104.json in the model folder), read when the emulator
// starts. What loads must be written back and read again unchanged, with every page's data
// empty or a whole page.
#include <cstddef>
#include <cstdint>

#include "emulator/f5104/F5104State.h"
#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzz::Require;
    const auto file = fuzz::ScratchFolder() / "f5104.json";
    fuzz::WriteScratchFile(file, {data, size});
    std::string error;
    const auto state = emulator::f5104::LoadF5104State(file, &error);
    if (!state) {
        Require(!error.empty(), "a file that is there but not read says why");
        return 0;
    }
    for (const auto& [number, page] : state->pages) {
        Require(page.data.empty() || page.data.size() == 512, "a page's data are none or a whole page");
    }
    Require(emulator::f5104::SaveF5104State(*state, file), "the state is written back");
    std::string again;
    const auto reread = emulator::f5104::LoadF5104State(file, &again);
    Require(reread && *reread == *state, "what was written reads back the same");
    return 0;
}
