// The head of a CBOR item in its shortest form, and string items, appended to a frame being
// written.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/SecureBytes.h"

namespace platform::emulated {

void AppendCborHead(SecureBytes& out, std::uint8_t major, std::uint64_t argument);
// A text or byte string item: its head, then its bytes.
void AppendCborText(SecureBytes& out, std::string_view text);
void AppendCborBytes(SecureBytes& out, std::span<const std::uint8_t> bytes);

}  // namespace platform::emulated
