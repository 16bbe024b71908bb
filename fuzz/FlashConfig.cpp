// A flash drive's "model" object in the bank, as the firmware reads it when the drive
// is opened, and the bounds its command handlers rely on.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "emulator/flash/FlashConfig.h"
#include "fuzz/Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzz::Require;
    using namespace emulator::flash;
    // The bank reader has parsed the file already; a text that is no JSON never gets here.
    const auto model = nlohmann::json::parse(data, data + size, nullptr, false);
    if (model.is_discarded()) return 0;
    std::string error;
    const auto config = ReadFlashConfig(model, &error);
    if (!config) {
        Require(!error.empty(), "a refused model says why");
        return 0;
    }
    for (const auto& [name, page] : config->pages) {
        Require(page.size() <= kPageSize, "a page fits the 528 bytes a page command answers");
    }
    Require(config->domainInfo.size() <= 446, "the domain block fits its protected read");
    Require(config->hiddenSectors <= std::uint64_t{1} << 32, "the hidden store's size is bounded");
    return 0;
}
