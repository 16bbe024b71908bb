// The CBOR of a protocol frame read into a message (RFC 8949, the forms nlohmann-json writes:
// definite lengths, no tags): integers, byte and text strings, arrays, maps with text keys,
// false, true, null and floats. Byte strings are copied whole, not byte by byte, so a data
// block costs a copy. Nothing when the bytes hold anything else, are cut short, leave bytes
// over, nest deeper than 64 or claim more elements than bytes remain.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

namespace platform::emulated {

std::optional<nlohmann::json> ReadCbor(std::span<const std::uint8_t> bytes);

}  // namespace platform::emulated
