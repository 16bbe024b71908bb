// Tests on the default bank's 3111 drive as delivered, through a 3111 wrapper that has
// listed and selected it (so that the process's SDK knows the drive too).
#pragma once

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "families/f3111/DeviceWrapperOv.h"
#include "families/f3111/api/Dov32Api.h"
#include "tests/sdk/commands/EmulatorContext.h"

namespace f3111 {

using Wrapper = DeviceWrapperOv<IDeviceWrapperOv3111>;

inline constexpr char kDisk = 'H';  // the default bank's 3111 drive: LUN 0 the secure disk

class SessionFixture : public commandstest::EmulatorContextTest {
protected:
    void SetUp() override
    {
        std::ifstream file(emutest::DefaultBank());
        nlohmann::json bank = nlohmann::json::parse(file);
        Shape(Drive(bank, "VDX3111A00000001"));
        StartOn(bank);
        emu_->ExportEnvironment();
        wrapper_ = NewWrapper();
        // The rows read the drive's commands as pass-through sends them: a HID channel that
        // an earlier row of the process left forced would change what they see.
        int hid = -1;
        ASSERT_EQ(DOV_isHID(&hid), 0u);
        ASSERT_EQ(hid, 0) << "the HID channel is forced";
    }

    // The 3111 drive's entry of the default bank, before the emulator starts: a fixture may
    // give it another shape.
    virtual void Shape(nlohmann::json& drive) { (void)drive; }
    static nlohmann::json& Drive(nlohmann::json& bank, const std::string& serial)
    {
        for (nlohmann::json& drive : bank.at("drives")) {
            if (drive.at("serial") == serial) return drive;
        }
        throw std::runtime_error("no drive " + serial + " in the bank");
    }

    // A password's length as the wrapper calls take it.
    static unsigned int Len(const char* text) { return static_cast<unsigned int>(std::char_traits<char>::length(text)); }

    std::unique_ptr<Wrapper> NewWrapper()
    {
        std::string error;
        auto w = std::make_unique<Wrapper>(Traits3111(), FamilySettings::FromEnvironment(&error), error, clock_);
        IDWStatusPtr init = w->Initialize(nullptr);
        EXPECT_TRUE(init->IsOk()) << init->GetMessage();
        IDeviceList* list = nullptr;
        IDWStatusPtr listed = w->GetDeviceList(&list);
        EXPECT_TRUE(listed->IsOk()) << listed->GetMessage();
        if (list != nullptr) list->Release();
        IDWStatusPtr selected = w->SetActiveDevice(kDisk);
        EXPECT_TRUE(selected->IsOk()) << selected->GetMessage();
        return w;
    }

    std::string Factory() const
    {
        std::string error;
        const auto settings = FamilySettings::FromEnvironment(&error);
        return std::string(settings->factoryDiskPassword.begin(), settings->factoryDiskPassword.end());
    }

    // A session of the master on the disk domain that nobody else may free, as another
    // program of the machine would hold it.
    _TUDV32SSHandleInfo HoldMasterSession()
    {
        _TUDV32SSHandleInfo handle{};
        handle.byUserIndex = 0;
        handle.byDomainIndex = 0;
        std::string error;
        const auto settings = FamilySettings::FromEnvironment(&error);
        const platform::SecureBytes& personal = settings->defaultMasterPersonalPassword;
        EXPECT_EQ(DOV_DD_EstablishSession(kDisk, &handle, _TUDV32SSHandleInfo::kSize, personal.data(),
                                          static_cast<unsigned int>(personal.size())),
                  0u);
        return handle;
    }

    std::unique_ptr<Wrapper> wrapper_;
};

}  // namespace f3111
