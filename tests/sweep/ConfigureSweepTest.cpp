// The program's configure run on one drive of each family of the default bank, its setting
// written through the settings library, swept with a lost answer at each command. The run
// takes the anti-malware option alone: every option writes its properties by the same
// settings-library path, and each command of a run is one more pair of sweep runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>

#include "app/ClientServerLink.h"
#include "app/ConfigureJob.h"
#include "app/ControllerType.h"
#include "app/DriveString.h"
#include "app/HiddenApiTable.h"
#include "app/PlatformDriveSource.h"
#include "app/RefreshJob.h"
#include "app/SelectDriveByLetter.h"
#include "app/WrapperLoader.h"
#include "tests/support/TempFolder.h"
#include "tests/support/sweep/FaultSweep.h"

namespace {

struct FamilyDrive {
    const char* serial;
    unsigned productId;
    char letter;         // one of its letters in the bank
};

// Test names show the drive, not the record's bytes.
void PrintTo(const FamilyDrive& drive, std::ostream* os)
{
    *os << drive.serial;
}

// What the configure run writes, by property.
const std::map<int, std::wstring> kWritten = {{PROP_AV, L"false"}};

class ConfigureSweep : public ::testing::TestWithParam<FamilyDrive> {
protected:
    void SetUp() override
    {
        std::string error;
        emulator_ = emutest::EmulatorProcess::Start({}, &error);
        ASSERT_TRUE(emulator_) << error;
        emulator_->ExportEnvironment();
        const auto settings = platform::Settings::FromEnvironment(&error);
        ASSERT_TRUE(settings) << error;
        auto client = ClientOptions::FromSettings(*settings, &error);
        ASSERT_TRUE(client) << error;
        client->configHome = home_.Path();
        link_ = std::make_unique<tolvane::ClientServerLink>(std::move(*client), 1);
        source_ = std::make_unique<tolvane::PlatformDriveSource>(emulator_->OpenDevices(&error));
        manager_ = std::make_unique<tolvane::DriveManager>(*source_, *link_, TEST_LIBRARY_DIR);
        for (const std::string& drive : tolvane::RefreshDrives(*manager_).drives) {
            if (drive.find(GetParam().letter) != std::string::npos) drive_ = drive;
        }
        ASSERT_FALSE(drive_.empty()) << "the drive is not listed";
    }

    sweep::Outcome Configure()
    {
        tolvane::ConfigureRequest request;
        request.drives = {drive_};
        request.disableAV = true;
        const std::vector<std::string> lines = tolvane::ConfigureDrives(*manager_, request, "");
        const std::string line = lines.empty() ? "" : lines.front();
        return {line.find("AV disabled. ") != std::string::npos, 0, line};
    }

    // A failed run whose settings library may have changed the hidden area's protection says so.
    static bool SaysProtectionMayHold(const sweep::Outcome& outcome)
    {
        return outcome.message.find("Failed to disable AV. ") != std::string::npos &&
               outcome.message.find("The hidden area's new protection may be in force. ") != std::string::npos;
    }

    char Letter() const { return tolvane::SessionLetter(drive_, GetParam().productId); }

    // The next session opens on the drive, and each property the run writes reads back
    // whole: the new value after a success, the old (none) or the new after a failure.
    std::string SettingsReadBack(bool succeeded)
    {
        const auto type = tolvane::ControllerTypeOf(GetParam().productId);
        auto wrapperLibrary = tolvane::LoadWrapperLibrary(TEST_LIBRARY_DIR, type.value_or(-1));
        auto hiddenLibrary = tolvane::LoadHiddenApiLibrary(TEST_LIBRARY_DIR);
        tolvane::HiddenApiTable api;
        if (!wrapperLibrary || !hiddenLibrary || !api.Resolve(*hiddenLibrary)) return "the libraries do not load";
        tolvane::WrapperHandle wrapper = tolvane::CreateWrapper(*wrapperLibrary);
        if (!wrapper || !tolvane::IsOk(wrapper->Initialize(nullptr)) || !tolvane::SelectDriveByLetter(*wrapper.get(), Letter())) {
            return "no wrapper on the drive";
        }
        if (const int code = api.Initialize()(wrapper.get()); code != 0) {
            return "the settings library does not open on the drive: " + std::to_string(code);
        }
        std::string wrong;
        for (const auto& [property, value] : kWritten) {
            wchar_t buffer[64] = {};
            int size = sizeof buffer;
            const int code = api.GetStringProperty()(property, &size, buffer);
            const bool asWritten = code == 0 && buffer == value;
            if (asWritten || (!succeeded && code == E_HIDDENAPI_PROPERTY_ABSENT)) continue;
            wrong += " property " + std::to_string(property) + ": code " + std::to_string(code);
        }
        api.ReleaseHidenApi()();
        return wrong.empty() ? "" : "settings read back wrong:" + wrong;
    }

    std::unique_ptr<emutest::EmulatorProcess> emulator_;
    testsupport::TempFolder home_;
    std::unique_ptr<tolvane::ClientServerLink> link_;
    std::unique_ptr<tolvane::PlatformDriveSource> source_;
    std::unique_ptr<tolvane::DriveManager> manager_;
    std::string drive_;
};

// The sweep runs a configure twice per command it sends.
TEST_P(ConfigureSweep, EachLostAnswer)
{
    sweep::Sequence configure;
    configure.name = "Configure";
    configure.run = [this](sweep::Run&) { return Configure(); };
    configure.admitsPartialChange = SaysProtectionMayHold;
    configure.verify = [this](sweep::Run&, const sweep::RunResult& r) { return SettingsReadBack(r.outcome.ok); };
    sweep::FaultSweep sweeper(*emulator_, GetParam().serial, "pass-through");
    const sweep::Tally tally = sweeper.Sweep(configure, {{"factory drive", nullptr}});
    EXPECT_GT(tally.commands, 0u);
}

// Commands of a configure: 3111 117, 5104 238, 5304 211, the disk family 1289 (over HID).
INSTANTIATE_TEST_SUITE_P(
    OneOfEachFamily, ConfigureSweep,
    ::testing::Values(FamilyDrive{"VDX3111A00000001", 0x3111, 'H'},
                      FamilyDrive{"VDX5104A00000001", 0x5104, 'J'},
                      FamilyDrive{"VDX5304A00000001", 0x5304, 'L'},
                      FamilyDrive{"VDX6000A00000001", 0x6000, 'N'}),
    [](const auto& info) { return std::string(info.param.serial).substr(3, 4); });

}  // namespace
