// The emulator's record of every device request, one text line each, for tests and the
// demo. Lines never hold data; what they show of a command its model has masked.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace emulator {

class CommandLog {
public:
    static constexpr std::size_t kMaxEntries = 100000;  // the oldest go first

    void Add(std::string line);
    std::vector<std::string> Entries() const { return {entries_.begin(), entries_.end()}; }
    void Clear() { entries_.clear(); }

private:
    std::deque<std::string> entries_;
};

}  // namespace emulator
