// The named mutex of a HID node keeps the exchanges of two processes apart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/NamedMutex.h"
#include "platform/PosixProcessRunner.h"
#include "sdk/commands/HidExchange.h"
#include "tests/sdk/commands/EmulatorContext.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class HidProcessesTest : public commandstest::EmulatorContextTest {};

// The test holds the node for a short, real time while another process sends to it: that
// process waits in real time (its device waits are skipped, as under the emulator) and
// sends once the node is free.
TEST_F(HidProcessesTest, AnotherProcessWaitsWhileTheNodeIsHeld)
{
    // A drive whose firmware echoes each output report: the header comes back as a status
    // with byte 7 zero.
    StartOn(json{{"drives",
                  {{{"serial", "VDXECHO1"},
                    {"productId", "0x3111"},
                    {"family", "echo"},
                    {"luns", json::array({{{"type", "disk"}, {"sectors", 2048}}})},
                    {"hid", {{"usagePage", "0xFF00"}, {"usage", 1}}}}}}});
    const std::string node = Snapshot().hids.at(0).node;
    const std::string locks = (emu_->Folder() / "locks").string();
    const std::filesystem::path started = emu_->Folder() / "started";

    std::future<int> other;  // made before the lock so that the lock goes first on any exit
    auto held = platform::NamedMutex::Acquire(locks, HidMutexName(node), clock_, 0ms);
    ASSERT_TRUE(held);
    other = std::async(std::launch::async, [&] {
        platform::PosixProcessRunner runner;
        platform::ProcessResult result;
        EXPECT_EQ(runner.Run({HID_SEND_CLIENT, emu_->Socket(), locks, node, started.string()}, result), 0);
        return result.exited ? result.exitStatus : -1;
    });
    for (int i = 0; i < 1000 && !std::filesystem::exists(started); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(started));
    EXPECT_EQ(other.wait_for(300ms), std::future_status::timeout) << "it waits while the node is held";
    EXPECT_TRUE(emu_->CommandLog().empty()) << "without opening the device";
    held.reset();
    EXPECT_EQ(other.get(), 0);
    const auto log = emu_->CommandLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log[0].find("hid.open"), std::string::npos) << log[0];
}

}  // namespace
