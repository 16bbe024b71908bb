// Where a text stands in an emulator's command log.
#pragma once

#include <gtest/gtest.h>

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

// The protected command was sent, with a fresh proof (FF 8F 00 02) before it exactly when
// `proved`. Fatal when the command is missing: call through ASSERT_NO_FATAL_FAILURE.
inline void ExpectProofBefore(const std::vector<std::string>& log, const std::string& command, bool proved,
                              const std::string& what)
{
    const std::size_t at = First(log, command);
    ASSERT_NE(at, log.size()) << what;
    if (proved) {
        EXPECT_LT(First(log, " ff8f0002"), at) << what;
    } else {
        EXPECT_GE(First(log, " ff8f0002"), at) << what;
    }
}

}  // namespace f5104test
