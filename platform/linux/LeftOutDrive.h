// How the topology backends name a drive in a left-out line (ListingScope), and how the
// line shows what the drive reported: printable ASCII only, cut after what a string
// descriptor holds.
#pragma once

#include <string>

#include "platform/UsbTopology.h"

namespace platform {

// Every byte outside printable ASCII becomes '?'.
void KeepPrintable(std::string& text);
// The text as a line shows it.
std::string LeftOutText(std::string text);
// "The drive \"SERIAL\"", or "The drive at WHERE" when it has no serial.
std::string LeftOutDriveName(const std::string& serial, const std::string& where);
// The drive of the volume, by its device; by the volume's node when the snapshot lacks it.
std::string LeftOutVolumeName(const Topology& t, const Volume& v);

}  // namespace platform
