// The head of a CBOR item in its shortest form, appended to a frame being written.
#pragma once

#include <cstdint>

#include "platform/SecureBytes.h"

namespace platform::emulated {

void AppendCborHead(SecureBytes& out, std::uint8_t major, std::uint64_t argument);

}  // namespace platform::emulated
