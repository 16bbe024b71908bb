// libDWOv5304.so through dlopen, as the program loads it, against the emulator's default
// bank, whose fingerprint drive is VDX5304A00000001 (CD-ROM K, secure L).
#include <algorithm>

#include "tests/f5304/wrapper/LibraryFixture.h"

namespace f5304test {
namespace {

using LibraryTest = LibraryFixture;

// The drives a listing gives, each as its letters.
std::vector<std::string> Listed(IDeviceWrapper& wrapper)
{
    IDeviceList* list = nullptr;
    EXPECT_EQ(Take(wrapper.GetDeviceList(&list)).code, 0);
    std::vector<std::string> drives;
    if (list == nullptr) return drives;
    for (unsigned i = 0; i < list->GetCount(); ++i) {
        std::string letters;
        IUsbDev* dev = list->GetItem(i);
        for (unsigned k = 0; k < dev->GetLetterCount(); ++k) letters += dev->GetLetter(k);
        drives.push_back(letters);
    }
    list->Release();
    std::sort(drives.begin(), drives.end());
    return drives;
}

std::string MountPoint(IDeviceWrapper& wrapper, bool security)
{
    char path[8] = {};
    unsigned length = sizeof path;
    const Outcome out = Take(security ? wrapper.GetSecurityMountPoint(path, &length) : wrapper.GetPublicMountPoint(path, &length));
    return out.code == 0 ? std::string(path) : "code " + std::to_string(out.code);
}

TEST_F(LibraryTest, ListsAndSelectsTheFingerprintDriveAndTracesTheStart)
{
    WrapperPtr wrapper = Create();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetControllerType(), 12);
    EXPECT_EQ(Take(wrapper->Initialize(nullptr)), (Outcome{0, ""}));
    EXPECT_EQ(Listed(*wrapper), (std::vector<std::string>{"KL"}));
    EXPECT_EQ(Take(wrapper->SetActiveDevice('L')), (Outcome{0, ""}));
    EXPECT_STREQ(wrapper->GetSerial(), "VDX5304A00000001");
    EXPECT_STREQ(wrapper->GetVendorName(), "Orvanta");
    EXPECT_EQ(wrapper->GetVendorId(), 0x5C2E);
    EXPECT_EQ(wrapper->GetProductId(), 0x5304);
    const std::vector<std::string> lines = LibraryLog::Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "ret=0 DOV_InitAPI params:\n*dwSDK_Vversion=0x20200526 (538969382)\n" + std::string(47, '-'));
    // Ids without a case leave no record.
    for (const std::string& line : lines) EXPECT_EQ(line.find("DOV_CloseAPI"), std::string::npos) << line;
}

TEST_F(LibraryTest, HiddenPagesRoundTripUnderTheWrappersPassword)
{
    WrapperPtr wrapper = Open();
    std::vector<unsigned char> pages(2 * 512);
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = static_cast<unsigned char>(i * 13 + 5);
    EXPECT_EQ(Take(wrapper->WriteHidden(pages.data(), 2, 3)), (Outcome{0, ""}));
    std::vector<unsigned char> back(pages.size());
    EXPECT_EQ(Take(wrapper->ReadHidden(back.data(), 2, 3)), (Outcome{0, ""}));
    EXPECT_EQ(back, pages);
    // A second wrapper, as the next drive step makes one, reads them too.
    wrapper.reset();
    wrapper = Open();
    std::fill(back.begin(), back.end(), 0);
    EXPECT_EQ(Take(wrapper->ReadHidden(back.data(), 2, 3)), (Outcome{0, ""}));
    EXPECT_EQ(back, pages);
}

// The default bank's fingerprint drive with a fixed (not removable) secure LUN, and a second
// fingerprint drive (CD-ROM P, secure Q), not plugged in yet: after the first drive in the
// USB walk, or before it (the parameter).
class SecondDriveTest : public LibraryFixture, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr const char* kSecond = "VDX5304A00000002";
    emutest::EmulatorProcess::Options Bank() const override
    {
        nlohmann::json bank = nlohmann::json::parse(std::ifstream(emutest::DefaultBank()));
        nlohmann::json second;
        for (nlohmann::json& d : bank.at("drives")) {
            if (d.at("serial") != kDrive) continue;
            d.at("luns").at(1)["removable"] = false;
            second = d;
        }
        second["serial"] = kSecond;
        second["plugged"] = false;
        second["luns"][0]["letter"] = "P";
        second["luns"][1]["letter"] = "Q";
        nlohmann::json& drives = bank.at("drives");
        drives.insert(GetParam() ? drives.begin() : drives.end(), second);
        return emutest::EmulatorProcess::Options::WithBank(bank);
    }
};

// Every drive type is probed: the fixed secure LUN is listed with its CD-ROM and both mount
// points are found.
TEST_P(SecondDriveTest, AFixedSecureLunIsListedWithBothMountPoints)
{
    WrapperPtr wrapper = Open();
    EXPECT_EQ(Listed(*wrapper), (std::vector<std::string>{"KL"}));
    EXPECT_EQ(MountPoint(*wrapper, false), "K:");
    EXPECT_EQ(MountPoint(*wrapper, true), "L:");
}

// Over HID (no vendor-command access), a drive plugged in between the listing and the
// selection is found by the readiness query, which writes only the entry listed for each
// drive: wherever the new drive comes in the walk, the selection of the listed drive goes
// on, and the next listing takes the new drive.
TEST_P(SecondDriveTest, ADrivePluggedBeforeTheSelectionOverHid)
{
    ASSERT_TRUE(emulator_->SetVendorAccess(false)) << emulator_->LastError();
    WrapperPtr wrapper = Create();
    ASSERT_EQ(Take(wrapper->Initialize(nullptr)), (Outcome{0, ""}));
    EXPECT_EQ(Listed(*wrapper), (std::vector<std::string>{"KL"}));
    ASSERT_TRUE(emulator_->Plug(kSecond)) << emulator_->LastError();
    EXPECT_EQ(Take(wrapper->SetActiveDevice('L')), (Outcome{0, ""}));
    EXPECT_STREQ(wrapper->GetSerial(), kDrive);
    EXPECT_EQ(Listed(*wrapper), (std::vector<std::string>{"KL", "PQ"}));
    EXPECT_EQ(Take(wrapper->SetActiveDevice('Q')), (Outcome{0, ""}));
    EXPECT_STREQ(wrapper->GetSerial(), kSecond);
}

// Over HID, the listed drive unplugged and another plugged in before the selection: the
// readiness query puts the new drive in the vacated entry, so the selection of its letter is
// ready at once (one query, no wait) and reaches that drive.
TEST_P(SecondDriveTest, ADriveSwappedBeforeTheSelectionOverHid)
{
    ASSERT_TRUE(emulator_->SetVendorAccess(false)) << emulator_->LastError();
    WrapperPtr wrapper = Create();
    ASSERT_EQ(Take(wrapper->Initialize(nullptr)), (Outcome{0, ""}));
    EXPECT_EQ(Listed(*wrapper), (std::vector<std::string>{"KL"}));
    ASSERT_TRUE(emulator_->Unplug(kDrive)) << emulator_->LastError();
    ASSERT_TRUE(emulator_->Plug(kSecond)) << emulator_->LastError();
    LibraryLog::Take();
    EXPECT_EQ(Take(wrapper->SetActiveDevice('Q')), (Outcome{0, ""}));
    EXPECT_STREQ(wrapper->GetSerial(), kSecond);
    std::size_t queries = 0;
    for (const std::string& line : LibraryLog::Take()) queries += line.find(" DOV_isReady_HIDmode()") != std::string::npos;
    EXPECT_EQ(queries, 1u);
}

INSTANTIATE_TEST_SUITE_P(NewDriveLaterOrEarlierInTheWalk, SecondDriveTest, ::testing::Bool());

// The fingerprint drive alone, its secure LUN without a drive letter.
class UnletteredSecureLunTest : public LibraryFixture {
protected:
    emutest::EmulatorProcess::Options Bank() const override
    {
        nlohmann::json bank = DriveBank(131072);
        bank.at("drives").at(0).at("luns").at(1)["letter"] = "";
        return emutest::EmulatorProcess::Options::WithBank(bank);
    }
};

// Over HID the drive is listed by its CD-ROM letter, which selects it: the secure LUN's
// drive-less id does not take that letter's place. The secure LUN has no mount point.
TEST_F(UnletteredSecureLunTest, TheCdRomLetterSelectsTheDriveOverHid)
{
    ASSERT_TRUE(emulator_->SetVendorAccess(false)) << emulator_->LastError();
    WrapperPtr wrapper = Create();
    ASSERT_EQ(Take(wrapper->Initialize(nullptr)), (Outcome{0, ""}));
    EXPECT_EQ(Listed(*wrapper), (std::vector<std::string>{"K"}));
    EXPECT_EQ(Take(wrapper->SetActiveDevice('K')), (Outcome{0, ""}));
    EXPECT_STREQ(wrapper->GetSerial(), kDrive);
    EXPECT_EQ(MountPoint(*wrapper, false), "K:");
    EXPECT_EQ(MountPoint(*wrapper, true), "code 18");
}

}  // namespace
}  // namespace f5304test
