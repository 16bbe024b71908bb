// ProcessRunner over posix_spawn, for both backends: programs always run on this host.
#pragma once

#include "platform/ProcessRunner.h"

namespace platform {

class PosixProcessRunner final : public ProcessRunner {
public:
    int Run(const std::vector<std::string>& argv, ProcessResult& result) override;
};

}  // namespace platform
