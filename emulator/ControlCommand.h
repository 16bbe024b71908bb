// vardex-emulator ctl [--socket PATH] COMMAND ...: a control client of a running emulator.
#pragma once

#include <string>
#include <vector>

namespace emulator {

int RunControl(const std::vector<std::string>& args);

}  // namespace emulator
