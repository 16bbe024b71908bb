// A shell command's output (standard output and error), for the file-system and image tools.
#pragma once

#include <cstdio>
#include <string>

namespace f5104test {

inline std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
        ::pclose(p);
    }
    return out;
}

}  // namespace f5104test
