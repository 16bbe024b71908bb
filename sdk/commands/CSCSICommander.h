// The command class the SDK instantiates: the base commands, the FF group and the F3 group
// over one device target.
#pragma once

#include "sdk/commands/CSCSICommander_U32.h"

class CSCSICommander : public CSCSICommander_U32 {
public:
    using CSCSICommander_U32::CSCSICommander_U32;
};
