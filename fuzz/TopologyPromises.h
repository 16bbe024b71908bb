// What every user of a topology snapshot relies on, whichever backend made it from
// what devices reported.
#pragma once

#include "platform/UsbTopology.h"

namespace fuzz {

void RequireSoundTopology(const platform::Topology& topology);

}  // namespace fuzz
