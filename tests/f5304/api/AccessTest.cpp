// The family's one access test, as the platform answers it: the SDK's choice between
// pass-through and the HID channel and the wrapper's (whether it enumerates and waits for
// HID readiness) both follow whether the process may send vendor commands (root, or
// CAP_SYS_RAWIO with the drive's sg node writable), not the administrator test.
#include <gtest/gtest.h>

#include <memory>

#include "families/f5304/DeviceWrapperOv5304.h"
#include "families/f5304/api/Dov5304Api.h"
#include "families/f5304/api/SdkState.h"
#include "platform/linux/LinuxAccessRights.h"
#include "tests/platform/linux/MockSyscalls.h"
#include "tests/sdk/commands/EmulatorContext.h"

namespace {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

// The emulated drives, their access answered by the Linux rules over scripted system calls.
class LinuxRulesDevices final : public platform::Devices {
public:
    LinuxRulesDevices(std::unique_ptr<platform::Devices> inner, platform::Syscalls& calls)
        : inner_(std::move(inner)), access_(calls)
    {
    }
    platform::UsbTopology& Topology() override { return inner_->Topology(); }
    platform::DriveLetters& Letters() override { return inner_->Letters(); }
    platform::ScsiPassThrough& Scsi() override { return inner_->Scsi(); }
    platform::HidDevices& Hid() override { return inner_->Hid(); }
    platform::Volumes& VolumeControl() override { return inner_->VolumeControl(); }
    platform::VolumeFiles& Files() override { return inner_->Files(); }
    platform::DeviceEvents& Events() override { return inner_->Events(); }
    platform::ProcessRunner& Processes() override { return inner_->Processes(); }
    platform::AccessRights& Access() override { return access_; }

private:
    std::unique_ptr<platform::Devices> inner_;
    platform::LinuxAccessRights access_;
};

class AccessTest : public commandstest::EmulatorContextTest {
protected:
    void TearDown() override { f5304::Sdk() = f5304::SdkState{}; }
};

TEST_F(AccessTest, PassThroughFollowsTheVendorCommandAccess)
{
    const struct {
        const char* what;
        bool root, rawIo, writable;
        bool passThrough;
    } rows[] = {
        {"root", true, false, false, true},
        {"CAP_SYS_RAWIO, sg node writable", false, true, true, true},
        {"CAP_SYS_RAWIO, sg node read-only", false, true, false, false},
        {"no rights", false, false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        StartOn();
        emu_->ExportEnvironment();
        NiceMock<platform::fakes::MockSyscalls> calls;
        ON_CALL(calls, IsRoot()).WillByDefault(Return(row.root));
        ON_CALL(calls, HasRawIoCapability()).WillByDefault(Return(row.rawIo));
        ON_CALL(calls, IsWritable(_)).WillByDefault(Return(row.writable));
        std::string error;
        auto devices = std::make_unique<LinuxRulesDevices>(emu_->OpenDevices(&error), calls);
        context_ = std::make_shared<CommandContext>(std::move(devices), clock_, emu_->Folder() / "locks");
        installed_.emplace(context_);

        f5304::Sdk() = f5304::SdkState{};
        DWORD version = 0;
        ASSERT_EQ(f5304::DOV_InitAPI(&version), 0);
        DWORD hid = 7;
        ASSERT_EQ(f5304::DOV_isHID(&hid), 0);
        EXPECT_EQ(hid, row.passThrough ? 0u : 1u) << "the SDK's channel";
        const f5304::WrapperSetup setup = f5304::LibraryWrapperSetup();
        ASSERT_TRUE(setup.maySendVendorCommands);
        EXPECT_EQ(setup.maySendVendorCommands(), row.passThrough) << "the wrapper's test";
        installed_.reset();
    }
}

}  // namespace
