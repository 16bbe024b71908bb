// The named mutex of a HID node keeps the exchanges of two processes apart.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/NamedMutex.h"
#include "sdk/commands/HidExchange.h"
#include "tests/sdk/commands/EmulatorContext.h"
#include "tests/support/WatchedProcess.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class HidProcessesTest : public commandstest::EmulatorContextTest {};

// The test holds the node while another process sends to it: that process says it waits
// (in real time; its device waits are skipped, as under the emulator), opens nothing
// meanwhile, and sends once the node is free.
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

    std::optional<testsupport::WatchedProcess> other;  // made before the lock so that the lock goes first on any exit
    auto held = platform::NamedMutex::Acquire(locks, HidMutexName(node), clock_, 0ms);
    ASSERT_TRUE(held);
    other.emplace(std::vector<std::string>{HID_SEND_CLIENT, emu_->Socket(), locks, node});
    ASSERT_TRUE(other->WaitForLine("is held elsewhere: waiting")) << other->Wait().output;
    EXPECT_TRUE(emu_->CommandLog().empty()) << "it opens nothing while it waits";
    held.reset();
    const auto& ended = other->Wait();
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_NE(ended.output.find(": taken after "), std::string::npos) << ended.output;
    const auto log = emu_->CommandLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log[0].find("hid.open"), std::string::npos) << log[0];
}

}  // namespace
