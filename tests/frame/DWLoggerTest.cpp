/*
 * Checks that the shared logger passes lines to the callback set at that moment, drops them when
 * there is none, and never runs two deliveries at once. Collect stores what it receives in globals
 * under g_mutex and notes any overlap. The fixture empties those globals before each test and
 * takes the callback off afterwards, because the logger instance is shared by all of them.
 */
#include "frame/DWLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines;
std::vector<void*> g_contexts;
std::atomic<int> g_inside{0};
std::atomic<bool> g_overlap{false};

void Collect(const char* line, void* context)
{
    // Counted before the lock is taken: inside it, g_mutex itself would keep the callers apart and
    // an overlap could never show.
    if (++g_inside > 1) g_overlap = true;
    {
        std::lock_guard lock(g_mutex);
        g_lines.emplace_back(line);
        g_contexts.push_back(context);
    }
    --g_inside;
}

class DWLoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lines.clear();
        g_contexts.clear();
        g_overlap = false;
    }
    void TearDown() override { DWLogger::Instance()->SetCallback(nullptr); }
};

TEST_F(DWLoggerTest, LinesWithoutCallbackAreDropped)
{
    DWLog("dropped");
    DWLogger::Instance()->SetCallback(&Collect);
    DWLog(std::string("kept"));
    DWLog("multi\nline");
    DWLogger::Instance()->SetCallback(nullptr);
    DWLog("dropped too");
    EXPECT_EQ(g_lines, (std::vector<std::string>{"kept", "multi\nline"}));
    for (void* c : g_contexts) EXPECT_EQ(c, nullptr);
}

TEST_F(DWLoggerTest, ConcurrentWritersDeliverWholeLinesOneAtATime)
{
    DWLogger::Instance()->SetCallback(&Collect);
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            const std::string line = "writer " + std::to_string(t) + std::string(100, 'x');
            for (int i = 0; i < kLines; ++i) DWLog(line);
        });
    }
    // Swapping the callback while lines flow never runs it beside a delivery.
    for (int i = 0; i < 100; ++i) DWLogger::Instance()->SetCallback(&Collect);
    for (auto& w : writers) w.join();
    EXPECT_FALSE(g_overlap);
    ASSERT_EQ(g_lines.size(), static_cast<size_t>(kThreads * kLines));
    // "writer " is 7 characters, the thread number one digit and the filler 100, so a torn or
    // joined line would miss 108.
    for (const auto& line : g_lines) EXPECT_EQ(line.size(), 108u) << line;
}

}  // namespace
