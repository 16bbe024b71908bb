// Collects the library's log lines while it lives.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "frame/DWLogger.h"

namespace disktest {

// Keep one alive at a time: the lines are static, so a second capture would clear the first one's,
// and its destructor would end collecting for both.
class LogCapture {
public:
    LogCapture()
    {
        Lines().clear();
        DWLogger::Instance()->SetCallback(&Collect);
    }
    ~LogCapture() { DWLogger::Instance()->SetCallback(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Take()
    {
        std::lock_guard lock(Mutex());
        return std::exchange(Lines(), {});
    }
    // The lines that contain the text.
    std::vector<std::string> With(const std::string& text)
    {
        // Take empties the list, so lines without the text are lost as well; a second call sees
        // only what was logged since.
        std::vector<std::string> out;
        for (const std::string& line : Take()) {
            if (line.find(text) != std::string::npos) out.push_back(line);
        }
        return out;
    }

private:
    // A static local needs no definition in a source file, and Collect, which has no object, can
    // reach it.
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::mutex& Mutex()
    {
        static std::mutex m;
        return m;
    }
    static void Collect(const char* line, void*)
    {
        std::lock_guard lock(Mutex());
        Lines().emplace_back(line);
    }
};

}  // namespace disktest
