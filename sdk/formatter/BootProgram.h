// The boot code of every sector this formatter writes that a PC may run (MBR, boot
// sectors): it prints that the disk is not bootable and halts.
#pragma once

#include <cstdint>
#include <span>

namespace formatter {

// 16-bit real-mode code that runs at any load address.
std::span<const std::uint8_t> NonBootableProgram();

}  // namespace formatter
