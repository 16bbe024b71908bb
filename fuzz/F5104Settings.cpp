// The 5104 family's built-in values as its wrapper loads them: the [f5104] passwords from
// the settings file and the CD-ROM key from the file its setting names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "families/f5104/F5104Settings.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"
#include "platform/Settings.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    std::string error;
    auto settings = platform::Settings::Parse(input.TextPart(), &error);
    if (!settings) return 0;
    // The key file is the input's rest; the settings never name a path of their own.
    const auto keyFile = fuzz::ScratchFolder() / "cdrom-key.bin";
    fuzz::WriteScratchFile(keyFile, input.Rest());
    settings->Set("f5104", "cdrom_key", keyFile.string());
    const auto loaded = f5104::F5104Settings::From(*settings, &error);
    if (!loaded) {
        Require(error.rfind("[f5104] ", 0) == 0, "a refusal names the key");
        return 0;
    }
    Require(loaded->hiddenAreaPassword.size() == 7 && loaded->defaultUserPassword.size() == 7,
            "both passwords are 7 bytes");
    for (const auto& part : loaded->cdromKey) Require(part.size() == 64, "the key parts are 64 bytes each");
    return 0;
}
