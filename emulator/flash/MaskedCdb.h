// A command block as the command log shows it: hex, with the bytes that carry a password
// (the hidden-area password at bytes 5-11 of FF 62 to FF 67) as "**".
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace emulator::flash {

std::string MaskedCdb(std::span<const std::uint8_t> cdb);

}  // namespace emulator::flash
