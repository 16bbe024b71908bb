/*
 * Maps a USB product ID to a family code and that code to a library name through one table, so
 * 0x5104 gives 6, then "DWOv5104", then "libDWOv5104.so".
 */
#include "app/ControllerType.h"

#include <array>

namespace tolvane {
namespace {

struct Family {
    unsigned productId;
    int controllerType;
    const char* library;
};

// Both lookups take the first match, so a new row needs a product ID and a code that no other row
// has.
constexpr std::array<Family, 5> kFamilies{{
    {0x3100, 10, "DWOv3100"},
    {0x3111, 11, "DWOv3111"},
    {0x5104, 6, "DWOv5104"},
    {kFingerprintProduct, 12, "DWOv5304"},
    {kDiskFamilyProduct, 3, "DWOvHdd_hid"},
}};

}  // namespace

std::optional<int> ControllerTypeOf(unsigned productId)
{
    for (const Family& f : kFamilies) {
        if (f.productId == productId) return f.controllerType;
    }
    return std::nullopt;
}

std::string WrapperLibraryName(int controllerType)
{
    for (const Family& f : kFamilies) {
        if (f.controllerType == controllerType) return f.library;
    }
    return {};
}

std::string LibraryFileName(const std::string& name)
{
    return "lib" + name + ".so";
}

}  // namespace tolvane
