// Runs a program by absolute path with an argument vector: no shell, no search path.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
    bool exited = false;  // false: killed by a signal
    int exitStatus = -1;
    int signal = 0;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // argv[0] is the absolute program path. Waits for the end (0 or a WinError code).
    virtual int Run(const std::vector<std::string>& argv, ProcessResult& result) = 0;
};

}  // namespace platform
