// vardex-emulator --bank FILE --state DIR --socket PATH [--ready-fd N] [--data DIR]
#pragma once

#include <string>
#include <vector>

namespace emulator {

// Plays the bank's drives on the socket until SIGTERM or SIGINT, or until the other
// end of the ready descriptor closes (the parent died). The exit status.
int RunServe(const std::vector<std::string>& args);

}  // namespace emulator
