// One stored property: the type it was set with and its value's bytes.
#pragma once

#include <cstdint>
#include <map>

#include "platform/SecureBytes.h"

namespace hiddenapi {

// Kept with each record; a getter of another type refuses the property.
enum class PropertyType : std::uint8_t { kBool = 1, kInt = 2, kString = 3, kBinary = 4, kBig = 5 };

struct Property {
    PropertyType type;
    platform::SecureBytes value;  // wiped when the property goes

    bool operator==(const Property&) const = default;
};

using PropertyMap = std::map<int, Property>;

}  // namespace hiddenapi
