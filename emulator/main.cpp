// vardex-emulator: software models of the drives' firmware, for tests and the demo.
#include <string>
#include <vector>

#include "emulator/ControlCommand.h"
#include "emulator/ServeCommand.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "ctl") return emulator::RunControl({args.begin() + 1, args.end()});
    return emulator::RunServe(args);
}
