// A short text for a platform error code, for the call layer's failure lines.
#pragma once

#include <string>

namespace disk {

std::string FormatOsError(int code);

}  // namespace disk
