// Every call the test wrapper receives becomes one line "Name(arg,...)": written to
// the library's logger and, when the scenario names a file, appended to it.
#pragma once

#include <string>

namespace testwrapper {

class CallRecorder {
public:
    explicit CallRecorder(std::string file) : file_(std::move(file)) {}
    void Record(const std::string& line) const;

private:
    std::string file_;
};

}  // namespace testwrapper
