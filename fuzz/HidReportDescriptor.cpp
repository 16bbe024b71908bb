// A HID interface's report descriptor as the topology scan and the hidraw device read
// it from sysfs: the layout sizes every report buffer of the interface.
#include <cstddef>
#include <cstdint>

#include "fuzz/Require.h"
#include "platform/linux/HidReportDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzz::Require;
    const auto layout = platform::ParseHidReportDescriptor({data, size});
    if (!layout) return 0;
    for (const unsigned length : {layout->inputLength, layout->outputLength, layout->featureLength}) {
        Require(length <= 0xFFFF, "a report length fits the 16-bit count Windows gives");
    }
    if (platform::IsUsableHidLayout(*layout)) {
        Require(layout->inputLength >= 2 && layout->outputLength >= 2, "a usable interface has data in its reports");
    }
    return 0;
}
