// A test with its own emulator and the emulated backend on it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <span>

#include "tests/emulator/TestDrives.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace emutest {

class EmulatorFixture : public ::testing::Test {
protected:
    void SetUp() override { StartOn({}); }

    void StartOn(const EmulatorProcess::Options& options)
    {
        std::string error;
        emu_ = EmulatorProcess::Start(options, &error);
        ASSERT_TRUE(emu_) << error;
        devices_ = emu_->OpenDevices(&error);
        ASSERT_TRUE(devices_) << error;
    }

    platform::Topology Snapshot()
    {
        platform::Topology t;
        EXPECT_EQ(devices_->Topology().Snapshot(t), 0);
        return t;
    }

    // The pass-through target of a drive's LUN of that type.
    std::string Target(const std::string& serial, int type)
    {
        const auto t = Snapshot();
        const auto* lun = FindLun(t, serial, type);
        return lun ? lun->sgNode : "";
    }

    platform::ScsiResult Send(const std::string& target, const std::vector<std::uint8_t>& cdb,
                              platform::DataDirection direction, std::span<std::uint8_t> buffer,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return devices_->Scsi().Execute(target, cdb, direction, buffer, timeout);
    }
    platform::ScsiResult In(const std::string& target, const std::vector<std::uint8_t>& cdb, std::vector<std::uint8_t>& data)
    {
        return Send(target, cdb, platform::DataDirection::kIn, data);
    }
    platform::ScsiResult Out(const std::string& target, const std::vector<std::uint8_t>& cdb, std::vector<std::uint8_t> data)
    {
        return Send(target, cdb, platform::DataDirection::kOut, data);
    }

    std::unique_ptr<EmulatorProcess> emu_;
    std::unique_ptr<platform::Devices> devices_;
};

// A bank of two drives for the plumbing tests: an admitted one played by the echo
// model (HID reports come back, a knock re-attaches it as 0xE111) and a foreign one.
inline nlohmann::json EchoBank()
{
    const nlohmann::json hid = {{"inputReportLength", 65}, {"outputReportLength", 65}, {"featureReportLength", 33}};
    return {{"drives",
             {{{"serial", "ECHO0001"},
               {"productId", "0x3111"},
               {"family", "echo"},
               {"model", {{"knockProductId", 0xE111}}},
               {"luns", {{{"type", "disk"}, {"letter", "E"}, {"sectors", 64}}}},
               {"hid", hid}},
              {{"serial", "FOREIGN1"},
               {"vendorId", "0x0781"},
               {"productId", "0x5567"},
               {"luns", {{{"type", "disk"}, {"letter", "F"}, {"sectors", 64}}}},
               {"hid", hid}}}}};
}

}  // namespace emutest
