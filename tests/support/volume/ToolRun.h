// Runs a command-line tool by absolute path (no shell) and collects what it prints.
#pragma once

#include <string>
#include <vector>

namespace volumetest {

struct ToolOutput {
    int exitStatus = -1;  // -1: not started, or ended by a signal
    std::string output;   // standard output and standard error, interleaved
    std::vector<std::string> Lines() const;
};

// environment: NAME=value entries added to this process's environment.
ToolOutput RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

}  // namespace volumetest
