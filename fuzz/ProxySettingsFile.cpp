// The proxy settings file as HtmlClient loads it before its first request, and the
// round trip it relies on when it saves a changed proxy: what was loaded is saved and
// comes back the same, unless a value holds a line break (then nothing is written).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "client/ProxySettingsFile.h"
#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"

namespace {

using fuzz::Require;

bool Counter(void* out, std::size_t size)
{
    static unsigned char next = 0;
    for (std::size_t i = 0; i < size; ++i) static_cast<unsigned char*>(out)[i] = next++;
    return true;
}

bool HasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ProxySettingsFile file(fuzz::ScratchFolder(), "fuzzing pass phrase", Counter);
    std::filesystem::create_directories(file.Path().parent_path());
    fuzz::WriteScratchFile(file.Path(), {data, size});

    const ProxySettings loaded = file.Load();
    Require(!loaded.enabled || !loaded.server.empty(), "an enabled proxy names a server");
    Require(loaded.type == ProxySettings::kHttp || loaded.type == ProxySettings::kSocks4 ||
                loaded.type == ProxySettings::kSocks5,
            "the type is one of the three");

    if (!file.Save(loaded)) {
        Require(HasLineBreak(loaded.server) || HasLineBreak(loaded.user), "settings without line breaks are saved");
        return 0;
    }
    const ProxySettings again = file.Load();
    Require(again.enabled == loaded.enabled && again.server == loaded.server && again.type == loaded.type &&
                again.user == loaded.user && again.password == loaded.password,
            "saved settings load back the same");
    return 0;
}
