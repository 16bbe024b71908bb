// The parameter table built from a controller's "RD" page, as the firmware-parameter
// write builds it from the page the drive returned.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz/Require.h"
#include "sdk/commands/FirmwareParameterTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzz::Require;
    std::array<std::uint8_t, sdkcmd::kRdPageSize> page{};
    std::copy_n(data, std::min(size, page.size()), page.begin());
    std::array<std::uint8_t, sdkcmd::kParameterTableSize> table;
    table.fill(0xA5);
    const int result = sdkcmd::BuildFirmwareParameterTable(page.data(), table.data());
    Require(result == 0 || result == 1, "the table is built or refused");
    if (result == 1) {
        Require(std::all_of(table.begin(), table.end(), [](std::uint8_t b) { return b == 0xA5; }),
                "a refused page leaves the table untouched");
        return 0;
    }
    // Words past the count stay zero: the firmware reads the count, then that many words.
    const auto used = static_cast<std::ptrdiff_t>(2 + 2 * std::size_t{table[1]});
    Require(table[0] == 0 && std::all_of(table.begin() + used, table.end(), [](std::uint8_t b) { return b == 0; }),
            "nothing is written past the counted words");
    return 0;
}
