// A test with a vardex-emulator of its own, installed as the process's command context:
// the emulated backend, a manual clock that records every wait, and a lock folder.
//
//   class MyTest : public commandstest::EmulatorContextTest {};
//   TEST_F(MyTest, X) { StartOn(bankJson); CDeviceIO io('H', 0); ... emu_->CommandLog(); }
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/Clock.h"
#include "sdk/commands/CommandContext.h"
#include "tests/support/HookedClock.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace commandstest {

using testsupport::HookedClock;

class EmulatorContextTest : public ::testing::Test {
protected:
    // The default bank's drives on the bare flash core, or the bank given.
    void StartOn(std::optional<nlohmann::json> bank = std::nullopt)
    {
        std::string error;
        emutest::EmulatorProcess::Options options;
        options.bank = emutest::FlashCoreBank();
        options.bankJson = std::move(bank);
        emu_ = emutest::EmulatorProcess::Start(options, &error);
        ASSERT_TRUE(emu_) << error;
        std::unique_ptr<platform::Devices> devices = emu_->OpenDevices(&error);
        ASSERT_TRUE(devices) << error;
        context_ = std::make_shared<CommandContext>(std::move(devices), clock_, emu_->Folder() / "locks");
        installed_.emplace(context_);
        emu_->CommandLog(true);
    }

    platform::Devices& Devices() { return context_->Devices(); }
    platform::Topology Snapshot()
    {
        platform::Topology t;
        EXPECT_EQ(Devices().Topology().Snapshot(t), 0);
        return t;
    }

    HookedClock clock_;
    std::unique_ptr<emutest::EmulatorProcess> emu_;
    std::shared_ptr<CommandContext> context_;
    std::optional<ScopedCommandContext> installed_;
};

}  // namespace commandstest
