// The drive families: USB product ID -> controllerType -> wrapper library.
#pragma once

#include <optional>
#include <string>

namespace tolvane {

inline constexpr unsigned kDiskFamilyProduct = 0x6000;
inline constexpr unsigned kFingerprintProduct = 0x5304;

// The family code of a product ID; nothing for a product outside the families.
std::optional<int> ControllerTypeOf(unsigned productId);
// The wrapper library's name for a family code ("DWOv5104"); empty for an unknown code.
std::string WrapperLibraryName(int controllerType);
// The file a library of that name is loaded from: "lib" + name + ".so".
std::string LibraryFileName(const std::string& name);

}  // namespace tolvane
