// The named mutex of a HID node keeps the exchanges of two processes apart.
#include <gtest/gtest.h>

#include "platform/NamedMutex.h"
#include "platform/PosixProcessRunner.h"
#include "tests/sdk/commands/EmulatorContext.h"

namespace {

using nlohmann::json;

class HidProcessesTest : public commandstest::EmulatorContextTest {};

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
    platform::PosixProcessRunner runner;
    const auto send = [&] {
        platform::ProcessResult result;
        EXPECT_EQ(runner.Run({HID_SEND_CLIENT, emu_->Socket(), locks, node}, result), 0);
        return result.exited ? result.exitStatus : -1;
    };

    platform::ManualClock clock;
    auto held = platform::NamedMutex::Acquire(locks, node, clock, std::chrono::milliseconds(0));
    ASSERT_TRUE(held);
    EXPECT_EQ(send(), 2) << "the other process gave up after its 30 s";
    EXPECT_TRUE(emu_->CommandLog().empty()) << "without opening the device";
    held.reset();
    EXPECT_EQ(send(), 0);
    const auto log = emu_->CommandLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log[0].find("hid.open"), std::string::npos) << log[0];
}

}  // namespace
