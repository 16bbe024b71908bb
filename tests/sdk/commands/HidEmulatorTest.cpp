// The HID transport's retries and refusals against an emulator process: faults switched in
// the emulator reach the transport only as the platform's answers. The drive's firmware
// echoes every output report, so a command without data reads its own header back as a
// status report whose byte 7 is 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sdk/commands/CDeviceIO.h"
#include "tests/sdk/commands/EmulatorContext.h"

namespace {

using nlohmann::json;
using std::chrono::milliseconds;

constexpr const char* kSerial = "VDXECHO1";
constexpr std::uint8_t kCommand[12] = {0xFF, 0x99, 0x01};

class HidEmulatorTest : public commandstest::EmulatorContextTest {
protected:
    void SetUp() override
    {
        StartOn(json{{"drives",
                      {{{"serial", kSerial},
                        {"productId", "0x3111"},
                        {"family", "echo"},
                        {"luns", json::array({{{"type", "disk"}, {"sectors", 2048}}})},
                        {"hid", {{"usagePage", "0xFF00"}, {"usage", 1}, {"strings", {{"6", "reset"}}}}}}}}});
        node_ = Snapshot().hids.at(0).node;
    }
    std::uint32_t Send(const std::uint8_t* cdb = kCommand)
    {
        CDeviceIO io(node_.c_str(), static_cast<std::uint32_t>(node_.size()));
        io.SetHidMode(kHidModeTorm);
        return io.Send(cdb, kNoData, nullptr, 0, 10);
    }
    // How many log lines name this operation.
    int Logged(const std::string& op, const std::vector<std::string>& log) const
    {
        return static_cast<int>(
            std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(" " + op) != std::string::npos; }));
    }

    std::string node_;
};

TEST_F(HidEmulatorTest, ACommandOfTheOtherGroupNeverOpensTheDevice)
{
    const std::uint8_t f3[12] = {0xF3, 0x00, 0x00};
    EXPECT_EQ(Send(f3), kHidGroupMismatch);
    EXPECT_TRUE(emu_->CommandLog().empty());
    EXPECT_EQ(Send(), 0u);
    const auto log = emu_->CommandLog();
    EXPECT_EQ(Logged("hid.open", log), 1);
    EXPECT_EQ(Logged("hid.drain", log), 1) << "input drained after the open";
    EXPECT_EQ(Logged("hid.write", log), 1);
    EXPECT_EQ(Logged("hid.read", log), 1);
}

TEST_F(HidEmulatorTest, ADeviceRefusingSixOpensFailsAfterThreeSeconds)
{
    ASSERT_TRUE(emu_->Arm({kSerial, "hid:open", "busy", 6}));
    EXPECT_EQ(Send(), 31u);
    EXPECT_EQ(Logged("hid.open", emu_->CommandLog()), 6);
    std::vector<milliseconds> waits(6, milliseconds(500));
    waits.push_back(milliseconds(100));
    EXPECT_EQ(clock_.Sleeps(), waits);

    ASSERT_TRUE(emu_->Arm({kSerial, "hid:open", "busy", 5}));
    EXPECT_EQ(Send(), 0u) << "opened at the sixth try";
}

TEST_F(HidEmulatorTest, AFailedHeaderIsSentAgainTenTimesAtMost)
{
    ASSERT_TRUE(emu_->Arm({kSerial, "hid:write", "timeout", 0}));
    EXPECT_EQ(Send(), 121u);
    const auto log = emu_->CommandLog(true);
    EXPECT_EQ(Logged("hid.open", log), 10);
    EXPECT_EQ(Logged("hid.write", log), 10);
    EXPECT_EQ(Logged("hid.string index 6", log), 10) << "the device told to drop the exchange after each";
    ASSERT_TRUE(emu_->ClearFaults());
    ASSERT_TRUE(emu_->Arm({kSerial, "hid:write", "timeout", 3}));
    EXPECT_EQ(Send(), 0u);
    EXPECT_EQ(Logged("hid.write", emu_->CommandLog()), 4);
}

TEST_F(HidEmulatorTest, ALostFinalStatusFailsOnceAndItsLateReportIsDrainedLater)
{
    ASSERT_TRUE(emu_->Arm({kSerial, "hid:read", "late"}));
    EXPECT_EQ(Send(), 121u);
    EXPECT_EQ(Logged("hid.write", emu_->CommandLog()), 1) << "not sent again";
    // The late status still waits in the device; the next command must not take it for its own.
    ASSERT_TRUE(emu_->Arm({kSerial, "hid:read", "drop"}));
    EXPECT_EQ(Send(), 121u) << "had the late report been read, this would have passed";
    EXPECT_EQ(Send(), 0u);
}

TEST_F(HidEmulatorTest, ADriveUnpluggedInMidCommandIsGone)
{
    ASSERT_TRUE(emu_->Arm({kSerial, "hid:read", "unplug"}));
    EXPECT_EQ(Send(), 1167u);
}

}  // namespace
