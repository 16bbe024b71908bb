// A helper program started by a test: no shell, no search path. It gets SIGTERM
// when the test process ends, and is ended (SIGTERM, then waited for) with the object.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testserver {

class ChildProcess {
public:
    // argv[0] is an absolute path. The child's descriptor 3 is fd3 (none when -1);
    // its standard output and error go to output (or /dev/null when -1).
    ChildProcess(const std::vector<std::string>& argv, int fd3, int output);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;


private:
    pid_t pid_ = -1;
};

// One line from fd, without its line feed, within timeoutSeconds; throws when the
// writer closed first or the time ran out.
std::string ReadLine(int fd, int timeoutSeconds);

}  // namespace testserver
