// ProcessRunner over posix_spawn, for both backends: programs always run on this host.
// The program runs with the program's rights, so it is run only as a trust anchor
// (platform/TrustedFile.h), from the descriptor checked; a program refused is named on the
// standard error, with why, and gives kErrorAccessDenied.
#pragma once

#include "platform/ProcessRunner.h"

namespace platform {

class PosixProcessRunner final : public ProcessRunner {
public:
    int Run(const std::vector<std::string>& argv, ProcessResult& result) override;
};

}  // namespace platform
