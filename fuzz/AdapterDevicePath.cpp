// A storage interface's path as the scanner builds it from the INQUIRY texts a drive
// reports, judged as one of the disk family's adapter interfaces or not.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/Require.h"
#include "usbscan/ScannerRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path(reinterpret_cast<const char*>(data), size);
    const bool adapter = scanner::IsAdapterDevicePath(path);
    std::string upper = path;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    fuzz::Require(scanner::IsAdapterDevicePath(upper) == adapter, "the case of the path does not matter");
    const std::size_t end = path.find('#');
    fuzz::Require(end != std::string::npos || !adapter, "an adapter's path has its '#'");
    if (end != std::string::npos) {
        std::string padded = path;
        padded.insert(end, "_");
        fuzz::Require(scanner::IsAdapterDevicePath(padded) == adapter, "the product's blank padding does not matter");
    }
    return 0;
}
