// Where a text stands in an emulator's command log.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace f5104test {

// Index of the first and of the last line holding the text (log.size() when none).
inline std::size_t First(const std::vector<std::string>& log, const std::string& text)
{
    const auto holds = [&](const std::string& l) { return l.find(text) != std::string::npos; };
    return static_cast<std::size_t>(std::find_if(log.begin(), log.end(), holds) - log.begin());
}

inline std::size_t Last(const std::vector<std::string>& log, const std::string& text)
{
    const auto holds = [&](const std::string& l) { return l.find(text) != std::string::npos; };
    const auto at = std::find_if(log.rbegin(), log.rend(), holds);
    return at == log.rend() ? log.size() : static_cast<std::size_t>(log.rend() - at - 1);
}

}  // namespace f5104test
