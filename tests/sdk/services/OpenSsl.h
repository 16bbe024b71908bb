// The openssl CLI as the oracle of the signing and MAC tests.
#pragma once

#include <string>
#include <vector>

#include "platform/PosixProcessRunner.h"

namespace servicestest {

// Runs /usr/bin/openssl with the arguments; true when it exited with 0.
inline bool OpenSsl(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"/usr/bin/openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::ProcessResult result;
    return platform::PosixProcessRunner().Run(argv, result) == 0 && result.exited && result.exitStatus == 0;
}

}  // namespace servicestest
