// The program's own code end to end: the dialog with its real server link and drive
// source, on the drive emulator's default bank and a loopback management server.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <algorithm>
#include <array>
#include <cwchar>
#include <fstream>

#include "app/ClientServerLink.h"
#include "app/PlatformDriveSource.h"
#include "app/Tolvane.h"
#include "hiddenapi/OrvHiddenApi.h"
#include "platform/Library.h"
#include "tests/app/LibraryFolder.h"
#include "tests/app/QtTestEnvironment.h"
#include "tests/support/emulator/EmulatorProcess.h"
#include "tests/support/testserver/TestData.h"
#include "tests/support/testserver/TestServer.h"

namespace tolvane::test {
namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

using Lines = std::vector<std::string>;

// The default bank: each drive's product ID and its drive string (CD-ROM letter first).
const std::vector<std::pair<unsigned, std::string>> kBankDrives = {
    {0x3100, "EF"}, {0x3111, "GH"}, {0x5104, "IJ"}, {0x5304, "KL"}, {0x6000, "MN"}};
const char* const kFamilies[] = {"DWOv3100", "DWOv3111", "DWOv5104", "DWOv5304", "DWOvHdd_hid"};
constexpr const char* kOvmsId = "ORG7";
constexpr const char* kDiskSerial = "VDX6000A00000001";  // the bank's disk drive

class ProgramEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        emulator_ = emutest::EmulatorProcess::Start(Bank(), &error);
        ASSERT_TRUE(emulator_) << error;
        auto devices = emulator_->OpenDevices(&error);
        ASSERT_TRUE(devices) << error;
        drives_ = std::make_unique<PlatformDriveSource>(std::move(devices));

        platform::Settings settings = testserver::TestSettings();
        settings.Set("server", "connect_to", server_.ConnectTo());
        auto options = ClientOptions::FromSettings(settings, &error);
        ASSERT_TRUE(options) << error;
        options->configHome = folder_.Path() / "config";
        host_ = options->host;
        link_ = std::make_unique<ClientServerLink>(std::move(*options), 1);
        dialog_ = std::make_unique<Tolvane>(TolvaneServices{*link_, *drives_, host_, folder_.Path()});
        Settle();
    }
    void TearDown() override { dialog_.reset(); }
    virtual emutest::EmulatorProcess::Options Bank() const { return {}; }

    void Settle()
    {
        dialog_->WaitForJobs();
        QCoreApplication::processEvents();
    }
    template <class W>
    W* Get(const char* name)
    {
        W* widget = dialog_->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    Lines BoxTexts()
    {
        Lines texts;
        for (QCheckBox* box : Get<QScrollArea>("m_scrollArea")->widget()->findChildren<QCheckBox*>()) {
            texts.push_back(box->text().toStdString());
        }
        return texts;
    }
    void Refresh()
    {
        Get<QPushButton>("m_btnRefresh")->click();
        Settle();
    }
    // Every option: enrol under kOvmsId, disable EPP, autoscan on.
    void ConfigureEverything()
    {
        Get<QCheckBox>("m_enableOVMS")->click();
        Get<QLineEdit>("m_lineEditOVMSId")->setText(kOvmsId);
        Get<QCheckBox>("m_chkAV")->setChecked(true);
        Get<QComboBox>("m_cmbFpAutoscan")->setCurrentIndex(1);
        Get<QPushButton>("m_btnConfigure")->click();
        Settle();
    }
    std::vector<testserver::RecordedRequest> Enrolments() const
    {
        std::vector<testserver::RecordedRequest> out;
        for (auto& r : server_.Requests()) {
            if (r.path.rfind("/app.php/device/enroll/", 0) == 0) out.push_back(r);
        }
        return out;
    }
    // The test wrapper under every family's name, each drive of the bank among its
    // devices, one hidden store per drive; the real settings library beside it.
    void InstallTestWrapperAndSettingsLibrary()
    {
        for (const char* family : kFamilies) folder_.InstallWrapper(family);
        folder_.Install(SETTINGS_LIBRARY, "OrvHiddenApi");
        Lines devices;
        for (const auto& [pid, letters] : kBankDrives) devices.push_back(letters);
        folder_.SetScenario({{"devices", devices},
                             {"serial", "TW0001"},
                             {"hiddenArea", {{"file", (folder_.Path() / "hidden-{letter}.bin").string()}}}});
    }

    LibraryFolder folder_;
    testserver::TestServer server_{testserver::TestServerOptions{"server", {kOvmsId}, {}, false}};
    std::unique_ptr<emutest::EmulatorProcess> emulator_;
    std::unique_ptr<PlatformDriveSource> drives_;
    std::unique_ptr<ClientServerLink> link_;
    std::string host_;
    std::unique_ptr<Tolvane> dialog_;
};

TEST_F(ProgramEndToEnd, ReachesTheServerAndListsTheBanksDrives)
{
    EXPECT_EQ(Get<QLabel>("m_lblConnectStatus")->text(), "Ready to Configure Drives");
    Refresh();
    Lines want;
    for (const auto& [pid, letters] : kBankDrives) want.push_back(letters);
    EXPECT_EQ(BoxTexts(), want);
    EXPECT_EQ(Get<QLabel>("m_infoLabel")->text(), "");
    EXPECT_TRUE(Get<QComboBox>("m_cmbFpAutoscan")->isEnabled()) << "the bank holds a fingerprint drive";
}

// Each drive's line after a configure run in which no session opened.
Lines NoSessionOpened()
{
    Lines lines;
    for (const auto& [pid, letters] : kBankDrives) {
        lines.push_back(letters + "    Failed to initialize device. " +
                        (pid == 0x5304 ? "Failed to initialize device. " : "Autoscan setting not applicable "));
    }
    return lines;
}

TEST_F(ProgramEndToEnd, WithoutWrapperLibrariesEveryDeviceStepFailsToInitialize)
{
    Refresh();
    ConfigureEverything();
    EXPECT_EQ(BoxTexts(), NoSessionOpened());
    EXPECT_TRUE(Enrolments().empty());
}

// Libraries run with the program's rights: where others may have put them, none is loaded.
TEST_F(ProgramEndToEnd, LibrariesInAGroupWritableFolderAreNotLoaded)
{
    InstallTestWrapperAndSettingsLibrary();
    std::filesystem::permissions(folder_.Path(), std::filesystem::perms::group_write, std::filesystem::perm_options::add);
    Refresh();
    ConfigureEverything();
    EXPECT_EQ(BoxTexts(), NoSessionOpened());
    EXPECT_TRUE(folder_.TakeCalls().empty()) << "a wrapper was loaded and called";
    EXPECT_TRUE(Enrolments().empty());
}

TEST_F(ProgramEndToEnd, WithAWrapperPerFamilyEveryDriveIsEnrolledAndConfigured)
{
    InstallTestWrapperAndSettingsLibrary();
    Refresh();
    ConfigureEverything();
    Lines want;
    for (const auto& [pid, letters] : kBankDrives) {
        want.push_back(letters + "    Registration successful. OVMS enabled.  AV disabled.  " +
                       (pid == 0x5304 ? "Fingerprint autoscan enabled.  " : "Autoscan setting not applicable "));
    }
    EXPECT_EQ(BoxTexts(), want);

    const auto enrolments = Enrolments();
    ASSERT_EQ(enrolments.size(), kBankDrives.size());
    for (std::size_t i = 0; i < enrolments.size(); ++i) {
        char pid[8];
        std::snprintf(pid, sizeof pid, "%04X", kBankDrives[i].first);
        EXPECT_EQ(enrolments[i].path,
                  std::string("/app.php/device/enroll/") + kOvmsId + "/5C2E/" + pid + "/TW0001/Orvanta/Test%20Drive/TolvaneClient");
        EXPECT_EQ(enrolments[i].method, "POST");
        EXPECT_EQ(enrolments[i].body, "");
    }
}

// The default bank with one of its drives alone, so that no fingerprint drive opens the
// autoscan list.
emutest::EmulatorProcess::Options OneDriveBank(const char* productId)
{
    std::ifstream in(emutest::DefaultBank());
    nlohmann::json bank = nlohmann::json::parse(in);
    nlohmann::json& drives = bank.at("drives");
    drives.erase(std::remove_if(drives.begin(), drives.end(),
                                [productId](const nlohmann::json& d) { return d.at("productId") != productId; }),
                 drives.end());
    return emutest::EmulatorProcess::Options::WithBank(bank);
}

class DiskDriveEndToEnd : public ProgramEndToEnd {
protected:
    emutest::EmulatorProcess::Options Bank() const override { return OneDriveBank("0x6000"); }
};

// A click on the box's indicator, where a user aims (a box's middle may lie past its text).
void ClickBox(QCheckBox* box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

// The disk drive through the dialog as an operator works it, on the real disk library and
// settings library: the dialog's line for it and the enrolment the server saw.
TEST_F(DiskDriveEndToEnd, IsEnrolledAndConfiguredThroughTheDialog)
{
    emulator_->ExportEnvironment();  // the disk library finds the emulator and the settings
    folder_.Install(DISK_LIBRARY, "DWOvHdd_hid");
    folder_.Install(SETTINGS_LIBRARY, "OrvHiddenApi");
    dialog_->show();  // clicks land only on widgets that are laid out and shown
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    QTest::mouseClick(Get<QPushButton>("m_btnRefresh"), Qt::LeftButton);
    Settle();
    const auto boxes = Get<QScrollArea>("m_scrollArea")->widget()->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 1);
    QCheckBox* disk = boxes.front();
    EXPECT_EQ(disk->text(), "MN");
    ClickBox(disk);  // a box starts checked: off, then on again
    EXPECT_FALSE(disk->isChecked());
    ClickBox(disk);
    EXPECT_TRUE(disk->isChecked());
    ClickBox(Get<QCheckBox>("m_enableOVMS"));
    QTest::keyClicks(Get<QLineEdit>("m_lineEditOVMSId"), kOvmsId);
    ClickBox(Get<QCheckBox>("m_chkAV"));
    QTest::mouseClick(Get<QPushButton>("m_btnConfigure"), Qt::LeftButton);
    Settle();

    EXPECT_EQ(disk->text(), "MN    Registration successful. OVMS enabled.  AV disabled.  ");
    const auto enrolments = Enrolments();
    ASSERT_EQ(enrolments.size(), 1u);
    EXPECT_EQ(enrolments[0].path, std::string("/app.php/device/enroll/") + kOvmsId + "/5C2E/6000/" + kDiskSerial +
                                      "/Orvanta/Vardex%20Disk/TolvaneClient");
}

// One drive's hidden store through a wrapper library and the settings library, as the
// program opens them: the wrapper started and the drive selected first.
class DriveSettings {
public:
    DriveSettings(const std::filesystem::path& libraryDir, const std::string& wrapperLibrary, char letter)
    {
        std::string error;
        wrapperLib_ = platform::Library::Open(libraryDir, wrapperLibrary, &error);
        settingsLib_ = platform::Library::Open(libraryDir, "libOrvHiddenApi.so", &error);
        if (!wrapperLib_ || !settingsLib_) {
            ADD_FAILURE() << error;
            return;
        }
        destroy_ = reinterpret_cast<DestroyIDeviceWrapperFn>(wrapperLib_->Symbol("DestroyIDeviceWrapper"));
        wrapper_ = reinterpret_cast<CreateIDeviceWrapperFn>(wrapperLib_->Symbol("CreateIDeviceWrapper"))();
        if (wrapper_ == nullptr) {
            ADD_FAILURE() << "no wrapper from " << wrapperLibrary;
            return;
        }
        wrapper_->Initialize(nullptr);
        wrapper_->SetActiveDevice(letter);
        reinterpret_cast<HiddenApiInitializeFn>(settingsLib_->Symbol("Initialize"))(wrapper_);
    }
    ~DriveSettings()
    {
        if (wrapper_ == nullptr) return;
        reinterpret_cast<HiddenApiReleaseFn>(settingsLib_->Symbol("ReleaseHidenApi"))();
        destroy_(wrapper_);
    }
    int Set(int property, const wchar_t* value)
    {
        if (wrapper_ == nullptr) return -1;
        return reinterpret_cast<HiddenApiSetStringFn>(settingsLib_->Symbol("SetStringProperty"))(property, value);
    }
    // The property's text, or "error N".
    std::string Get(int property)
    {
        if (wrapper_ == nullptr) return "no wrapper";
        std::array<wchar_t, 256> value{};
        int size = sizeof value;
        const int result = reinterpret_cast<HiddenApiGetStringFn>(settingsLib_->Symbol("GetStringProperty"))(
            property, &size, value.data());
        if (result != 0) return "error " + std::to_string(result);
        value.back() = L'\0';
        std::string text;
        for (const wchar_t* c = value.data(); *c != L'\0'; ++c) text += static_cast<char>(*c);
        return text;
    }

private:
    std::optional<platform::Library> wrapperLib_;
    std::optional<platform::Library> settingsLib_;
    DestroyIDeviceWrapperFn destroy_ = nullptr;
    IDeviceWrapper* wrapper_ = nullptr;
};

class Drive5104EndToEnd : public ProgramEndToEnd {
protected:
    emutest::EmulatorProcess::Options Bank() const override { return OneDriveBank("0x5104"); }
};

// The 5104 drive through the dialog on the real 5104 library and settings library.
TEST_F(Drive5104EndToEnd, IsEnrolledAndConfiguredThroughTheDialog)
{
    emulator_->ExportEnvironment();
    folder_.Install(F5104_LIBRARY, "DWOv5104");
    folder_.Install(SETTINGS_LIBRARY, "OrvHiddenApi");
    Refresh();
    EXPECT_EQ(BoxTexts(), Lines{"IJ"});
    Get<QCheckBox>("m_enableOVMS")->click();
    Get<QLineEdit>("m_lineEditOVMSId")->setText(kOvmsId);
    Get<QCheckBox>("m_chkAV")->setChecked(true);
    Get<QPushButton>("m_btnConfigure")->click();
    Settle();

    EXPECT_EQ(BoxTexts(), Lines{"IJ    Registration successful. OVMS enabled.  AV disabled.  "});
    const auto enrolments = Enrolments();
    ASSERT_EQ(enrolments.size(), 1u);
    EXPECT_EQ(enrolments[0].path, std::string("/app.php/device/enroll/") + kOvmsId +
                                      "/5C2E/5104/VDX5104A00000001/Orvanta/Vardex%205104/TolvaneClient");
    dialog_.reset();  // the dialog's session ends before a fresh one reads the drive
    DriveSettings drive(folder_.Path(), "libDWOv5104.so", 'J');
    EXPECT_EQ(drive.Get(PROP_OVMS_ENABLED), "true");
    EXPECT_EQ(drive.Get(PROP_OVMS_TAG), "VNA");
    EXPECT_EQ(drive.Get(PROP_AV), "false");
}

// The fingerprint drive alone on the real fingerprint and settings libraries, with vendor
// commands allowed (pass-through) or not (HID mode).
class FingerprintDriveEndToEnd : public ProgramEndToEnd, public ::testing::WithParamInterface<bool> {
protected:
    emutest::EmulatorProcess::Options Bank() const override { return OneDriveBank("0x5304"); }
};

TEST_P(FingerprintDriveEndToEnd, IsEnrolledAndConfiguredWithAutoscan)
{
    ASSERT_TRUE(emulator_->SetVendorAccess(GetParam()));
    emulator_->ExportEnvironment();
    folder_.Install(FINGERPRINT_LIBRARY, "DWOv5304");
    folder_.Install(SETTINGS_LIBRARY, "OrvHiddenApi");
    Refresh();
    EXPECT_EQ(BoxTexts(), Lines{"KL"});
    ConfigureEverything();
    EXPECT_EQ(BoxTexts(), Lines{"KL    Registration successful. OVMS enabled.  AV disabled.  Fingerprint autoscan enabled.  "});
    const auto enrolments = Enrolments();
    ASSERT_EQ(enrolments.size(), 1u);
    EXPECT_EQ(enrolments[0].path, std::string("/app.php/device/enroll/") + kOvmsId +
                                      "/5C2E/5304/VDX5304A00000001/Orvanta/Vardex%205304%20Fingerprint/TolvaneClient");
    dialog_.reset();  // the dialog's session ends before a fresh one reads the drive
    DriveSettings drive(folder_.Path(), "libDWOv5304.so", 'L');
    EXPECT_EQ(drive.Get(PROP_OVMS_ENABLED), "true");
    EXPECT_EQ(drive.Get(PROP_OVMS_TAG), "VNA");
    EXPECT_EQ(drive.Get(PROP_AV), "false");
    EXPECT_EQ(drive.Get(PROP_FP_AUTOSCAN), "true");
}

INSTANTIATE_TEST_SUITE_P(PassThroughAndHid, FingerprintDriveEndToEnd, ::testing::Bool());

// Seeds property 2 of one drive's hidden store through the settings library, as a
// drive that an end user has already set up.
void SeedPasswordMode(const std::filesystem::path& libraryDir, const wchar_t* mode, char letter)
{
    EXPECT_EQ(DriveSettings(libraryDir, "libDWOvHdd_hid.so", letter).Set(PROP_PASSWORD_MODE, mode), 0);
}

TEST_F(ProgramEndToEnd, ADriveWhosePasswordModeIsSetIsInUse)
{
    InstallTestWrapperAndSettingsLibrary();
    SeedPasswordMode(folder_.Path(), L"MASTER_AND_USER", 'N');  // the disk drive's session letter
    SeedPasswordMode(folder_.Path(), L"NONE", 'G');
    Refresh();
    Lines want;
    for (const auto& [pid, letters] : kBankDrives) {
        want.push_back(pid == 0x6000 ? letters + "   Drive already in use. Can not be configured." : letters);
    }
    EXPECT_EQ(BoxTexts(), want);
}

// The default bank's 3100 and 3111 drives on their own libraries, reached over pass-through
// (SG_IO) or, when the emulator refuses vendor commands there, over HID.
class FlashDrivesEndToEnd : public ProgramEndToEnd, public ::testing::WithParamInterface<bool> {
protected:
    emutest::EmulatorProcess::Options Bank() const override
    {
        std::ifstream in(emutest::DefaultBank());
        nlohmann::json bank = nlohmann::json::parse(in);
        nlohmann::json& drives = bank.at("drives");
        drives.erase(std::remove_if(drives.begin(), drives.end(),
                                    [](const nlohmann::json& d) { return d.at("family") != "f3111"; }),
                     drives.end());
        return emutest::EmulatorProcess::Options::WithBank(bank);
    }
    void Configure()
    {
        Refresh();
        Get<QCheckBox>("m_enableOVMS")->setChecked(true);
        Get<QLineEdit>("m_lineEditOVMSId")->setText(kOvmsId);
        Get<QCheckBox>("m_chkAV")->setChecked(true);
        Get<QPushButton>("m_btnConfigure")->click();
        Settle();
    }
    // Log lines of F3 commands with this operation byte (byte 2, after the session's slot).
    std::size_t ProtectedCommands(const std::string& op)
    {
        const auto log = emulator_->CommandLog();
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            const auto at = line.find(" f3");
            return at != std::string::npos && line.compare(at + 5, 2, op) == 0;
        });
    }
};

TEST_P(FlashDrivesEndToEnd, AreEnrolledAndConfiguredAndKeepTheirSettings)
{
    const bool overHid = GetParam();
    if (overHid) {
        ASSERT_TRUE(emulator_->SetVendorAccess(false)) << emulator_->LastError();
    }
    emulator_->ExportEnvironment();  // the libraries find the emulator and the settings
    folder_.Install(F3100_LIBRARY, "DWOv3100");
    folder_.Install(F3111_LIBRARY, "DWOv3111");
    folder_.Install(SETTINGS_LIBRARY, "OrvHiddenApi");
    emulator_->CommandLog(true);
    Configure();
    const Lines want = {"EF    Registration successful. OVMS enabled.  AV disabled.  ",
                        "GH    Registration successful. OVMS enabled.  AV disabled.  "};
    EXPECT_EQ(BoxTexts(), want);

    const auto enrolments = Enrolments();
    ASSERT_EQ(enrolments.size(), 2u);
    EXPECT_EQ(enrolments[0].path, std::string("/app.php/device/enroll/") + kOvmsId +
                                      "/5C2E/3100/VDX3100A00000001/Orvanta/Vardex%203100/TolvaneClient");
    EXPECT_EQ(enrolments[1].path, std::string("/app.php/device/enroll/") + kOvmsId +
                                      "/5C2E/3111/VDX3111A00000001/Orvanta/Vardex%203111/TolvaneClient");

    for (const auto& [library, letter] : {std::pair{"libDWOv3100.so", 'E'}, std::pair{"libDWOv3111.so", 'G'}}) {
        DriveSettings drive(folder_.Path(), library, letter);
        EXPECT_EQ(drive.Get(PROP_OVMS_ENABLED), "true") << library;
        EXPECT_EQ(drive.Get(PROP_OVMS_TAG), "VNA") << library;
        EXPECT_EQ(drive.Get(PROP_AV), "false") << library;
    }

    // The first run prepared the factory drives' hidden domains: the second sets no password.
    EXPECT_EQ(ProtectedCommands("1b"), 2u);
    EXPECT_EQ(ProtectedCommands("17"), 2u);
    // The HID channel re-attached the drives under their HID product IDs, which the program
    // does not list: plugged in again, they start in storage mode.
    for (const char* serial : {"VDX3100A00000001", "VDX3111A00000001"}) {
        ASSERT_TRUE(emulator_->Unplug(serial) && emulator_->Plug(serial)) << emulator_->LastError();
    }
    emulator_->CommandLog(true);
    Configure();
    EXPECT_EQ(BoxTexts(), Lines({"EF    Drive already registered. OVMS enabled.  AV disabled.  ",
                                 "GH    Drive already registered. OVMS enabled.  AV disabled.  "}));
    EXPECT_EQ(ProtectedCommands("1b"), 0u);
    EXPECT_EQ(ProtectedCommands("17"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, FlashDrivesEndToEnd, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "OverHid" : "OverSgIo"; });

// The default bank's drive of this product ID, and before it a twin (serial ending in 2)
// whose CD-ROM and disk take these letters, an empty one none: a drive short of letters, as
// when more than 23 volumes are attached.
emutest::EmulatorProcess::Options WithLetterShortTwin(const char* productId, const std::string& serial,
                                                      const std::string& cdromLetter, const std::string& diskLetter)
{
    nlohmann::json bank = OneDriveBank(productId).bankJson.value();
    nlohmann::json twin = bank.at("drives").at(0);
    twin["serial"] = serial;
    for (nlohmann::json& lun : twin.at("luns")) {
        const std::string& letter = lun.at("type") == "disk" ? diskLetter : cdromLetter;
        if (letter.empty()) {
            lun.erase("letter");
        } else {
            lun["letter"] = letter;
        }
    }
    bank.at("drives").insert(bank.at("drives").begin(), twin);
    return emutest::EmulatorProcess::Options::WithBank(bank);
}

// Two 3100 drives: the first one's disk without a letter, its CD-ROM G; the second the
// default bank's, EF. The program does not list a drive without a disk letter; its wrapper
// must not lose the other for it.
class OddFlashDriveEndToEnd : public FlashDrivesEndToEnd {
protected:
    emutest::EmulatorProcess::Options Bank() const override
    {
        return WithLetterShortTwin("0x3100", "VDX3100A00000002", "G", "");
    }
};

// The sound drive beside the odd one is listed and enrolled, and listed again after.
TEST_F(OddFlashDriveEndToEnd, DoesNotHideTheSoundDrive)
{
    emulator_->ExportEnvironment();
    folder_.Install(F3100_LIBRARY, "DWOv3100");
    folder_.Install(SETTINGS_LIBRARY, "OrvHiddenApi");
    Configure();
    EXPECT_EQ(BoxTexts(), Lines{"EF    Registration successful. OVMS enabled.  AV disabled.  "});
    const auto enrolments = Enrolments();
    ASSERT_EQ(enrolments.size(), 1u);
    EXPECT_EQ(enrolments[0].path, std::string("/app.php/device/enroll/") + kOvmsId +
                                      "/5C2E/3100/VDX3100A00000001/Orvanta/Vardex%203100/TolvaneClient");
    Refresh();  // still in storage mode, under the product ID the scan lists
    EXPECT_EQ(BoxTexts(), Lines{"EF"});
}

// Two 3111 drives: the default bank's GH, and before it one whose CD-ROM has no letter, its
// disk I. The program lists the complete one in every refresh: the in-use check that opens
// the 3111 library must not move both drives to the HID channel for the letter-short one,
// under a product ID the scan does not list.
class LetterShort3111EndToEnd : public FlashDrivesEndToEnd {
protected:
    emutest::EmulatorProcess::Options Bank() const override
    {
        return WithLetterShortTwin("0x3111", "VDX3111A00000002", "", "I");
    }
};

TEST_F(LetterShort3111EndToEnd, TheCompleteDriveIsListedInEveryRefresh)
{
    emulator_->ExportEnvironment();
    folder_.Install(F3111_LIBRARY, "DWOv3111");
    folder_.Install(SETTINGS_LIBRARY, "OrvHiddenApi");
    for (int round = 1; round <= 3; ++round) {
        Refresh();
        EXPECT_EQ(BoxTexts(), Lines{"GH"}) << "round " << round;
    }
}

}  // namespace
}  // namespace tolvane::test
