// How the disk wrapper builds a status from its steps.
#pragma once

#include <string>

#include "frame/DWStatus.h"

namespace disk {

// A status with one line and a code.
inline udw::DWStatus Failed(int code, const std::string& line)
{
    udw::DWStatus status;
    status.SetError(code, line.c_str());
    return status;
}

// Takes over the step's lines and code (also a code of 0); true when the result is ok.
inline bool MergeStep(udw::DWStatus& into, udw::DWStatus step)
{
    into.Merge(&step);
    return into.IsOk();
}

}  // namespace disk
