// A drive's "RD" information page, read for the formatter's alignment unit: the page bytes
// as the read left them (512 over HID, 528 otherwise; shorter inputs test the size bound).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/Require.h"
#include "sdk/formatter/RdAlignmentUnit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Exactly the bytes read, so that a read past them is caught.
    const std::vector<std::uint8_t> page(data, data + (size < 528 ? size : 528));
    const std::uint32_t unit = formatter::RdAlignmentUnit(page.data(), page.size());
    const bool typed = !page.empty() && (page[0] == 0xA5 || page[0] == 0xB5);
    fuzz::Require(typed || unit == 0, "a page of no known type gives no unit");
    const bool extended = page.size() > 0xC2 && page[0xC0] == 0xAA;
    if (typed && page[0] == 0xA5 && !extended) fuzz::Require(unit <= 0xFFFF, "a short-form unit fits 16 bits");
    return 0;
}
