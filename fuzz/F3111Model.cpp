// What the 0x3111/0x3100 drives read: their bank entry's "model" object (with no test data
// set), and the key installation they keep between runs.
#include <cstddef>
#include <cstdint>

#include "emulator/f3111/F3111Config.h"
#include "emulator/f3111/ManufacturerCommands.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"

using fuzz::Require;

// Two separate targets share one input: the text part goes to the model reader, and what is left
// goes to the state file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput in(data, size);
    // With exceptions switched off, a syntax error comes back as a discarded value, so bad text
    // skips the config checks but still reaches the state file below.
    const auto model = nlohmann::json::parse(in.TextPart(), nullptr, false);
    if (!model.is_discarded()) {
        std::string error;
        const auto config = emulator::f3111::ReadF3111Config(model, platform::Settings{}, &error);
        // The error string starts empty, so this one equality fails both on a silent refusal and
        // on a config returned together with a message.
        Require(config.has_value() == error.empty(), "a refusal says why, a model that plays says nothing");
        if (config) {
            Require(config->model.contains("commandSet"), "the command set is always named");
            Require(!config->manufacturer || config->manufacturer->size() == 64, "a vendor password is 64 bytes");
            Require(config->masterPersonal.size() <= 512, "a personal password fits its 512 bytes");
        }
    }
    const auto file = fuzz::ScratchFolder() / "f3111.json";
    // Rest() has to follow TextPart(), since it hands over whatever the earlier read left.
    fuzz::WriteScratchFile(file, in.Rest());
    emulator::f3111::ManufacturerCommands commands(file);
    std::string error;
    const bool loaded = commands.Load(&error);
    Require(loaded == error.empty(), "an unreadable state says why");
    // A failed load must not leave a half-read installation behind in the object.
    Require(loaded || !commands.Installed(), "nothing is installed from an unreadable state");
    return 0;
}
