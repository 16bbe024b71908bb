// The topology the emulator reports, checked record by record: a record with a field
// out of bounds, a LUN number above 7, an unknown parent, a report length of 0 or 1 or a
// node that is not the emulator's is left out; a letter outside D-Z or already given is
// dropped; device texts keep printable ASCII only. A device left out (its serial longer
// than a string descriptor holds, or another field that does not hold), a letter dropped
// and a HID interface left out for its serial each give a line in *leftOut naming the
// drive and why, in printable ASCII.
#pragma once

#include <string>
#include <vector>

#include "platform/UsbTopology.h"
#include "platform/emulated/WireFrames.h"

namespace platform::emulated {

Topology ParseTopology(const Message& reply, std::vector<std::string>* leftOut = nullptr);

inline constexpr const char* kSgNodePrefix = "emu:sg:";
inline constexpr const char* kHidNodePrefix = "emu:hid:";

}  // namespace platform::emulated
