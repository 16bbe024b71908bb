/*
 * Logs each line first, then appends it through a stream that closes before Record returns, so
 * readers see it at once.
 */
#include "tests/support/testwrapper/CallRecorder.h"

#include <fstream>

#include "frame/DWLogger.h"

namespace testwrapper {

void CallRecorder::Record(const std::string& line) const
{
    DWLog(line);
    if (file_.empty()) return;
    std::ofstream out(file_, std::ios::app);
    out << line << '\n';
}

}  // namespace testwrapper
