/*
 * Keeps the newest lines, dropping the oldest once full.
 */
#include "emulator/CommandLog.h"

namespace emulator {

void CommandLog::Add(std::string line)
{
    if (entries_.size() == kMaxEntries) entries_.pop_front();
    entries_.push_back(std::move(line));
}

}  // namespace emulator
