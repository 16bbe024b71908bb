// The drive's password, its secure LUN and the factory reset through the library.
#include <nlohmann/json.hpp>

#include "tests/f5104/Shell.h"
#include "tests/f5304/wrapper/LibraryFixture.h"
#include "tests/support/volume/VolumeOracle.h"

namespace f5304test {
namespace {

using f5104test::Shell;

class PasswordLibraryTest : public LibraryFixture {
protected:
    // A secure LUN of 16 MiB, which the exFAT writer takes (it refuses 4 MiB, and 8 MiB
    // with the drive's own layout); the reset writes the whole file system through the drive.
    emutest::EmulatorProcess::Options Bank() const override
    {
        return emutest::EmulatorProcess::Options::WithBank(DriveBank(32768));
    }
    Outcome Login(const WrapperPtr& w, const std::string& password)
    {
        return Take(w->Login(password.data(), static_cast<unsigned>(password.size())));
    }
    bool NotOpen(const WrapperPtr& w)
    {
        bool notOpen = false;
        EXPECT_EQ(Take(Fp(w).GetStatus(&notOpen)), (Outcome{0, ""}));
        return notOpen;
    }
    // The secure LUN's file system: the LUN itself, or its first partition.
    std::filesystem::path SecureVolume()
    {
        const std::filesystem::path image = DumpFile("lun1");
        if (Shell("blkid -p -s TYPE -o value " + image.string()).find("exfat") != std::string::npos) return image;
        const nlohmann::json table = nlohmann::json::parse(Shell("sfdisk -J " + image.string()), nullptr, false);
        if (table.is_discarded() || table.at("partitiontable").at("partitions").empty()) return image;
        const auto start = table.at("partitiontable").at("partitions").at(0).at("start").get<std::uint64_t>();
        const std::filesystem::path volume = image.string() + ".volume";
        Shell("dd if=" + image.string() + " of=" + volume.string() + " bs=512 skip=" + std::to_string(start) +
              " status=none");
        return volume;
    }
    // Locks of the secure LUN's and of the CD-ROM's volume.
    struct Holds {
        std::size_t secure = 0, cdrom = 0;
        bool operator==(const Holds&) const = default;
        friend void PrintTo(const Holds& h, std::ostream* os) { *os << "secure " << h.secure << ", CD-ROM " << h.cdrom; }
    };
    // A wrapper made active on the letter, logged in, then reset to the factory state.
    Holds ResetThrough(char selected)
    {
        WrapperPtr w = Create();
        EXPECT_EQ(Take(w->Initialize(nullptr)), (Outcome{0, ""}));
        EXPECT_EQ(Take(w->SetActiveDevice(selected)), (Outcome{0, ""}));
        EXPECT_EQ(Login(w, Setting("default_device_password")), (Outcome{0, ""}));
        emulator_->CommandLog(true);
        EXPECT_EQ(Take(w->ResetToFactoryDefault()), (Outcome{0, ""}));
        EXPECT_EQ(DumpJson("fp-state").at("secureLun"), "closed");
        Holds holds;
        for (const std::string& line : emulator_->CommandLog()) {
            holds.secure += line.find("volume:lock lun1 -> 0") != std::string::npos;
            holds.cdrom += line.find("volume:lock lun0") != std::string::npos;
        }
        return holds;
    }
    // Over HID (no pass-through rights) the reset goes out from a wrapper active on the
    // letter, the secure volume held where the LUN has one, and the drive is left at its
    // factory password with a clean volume. (The format's sector writes outgrow the command
    // log, so the drive's own password record shows the reset.)
    void ExpectResetOverHid(char selected)
    {
        ASSERT_TRUE(emulator_->SetVendorAccess(false)) << emulator_->LastError();
        WrapperPtr w = Create();
        ASSERT_EQ(Take(w->Initialize(nullptr)), (Outcome{0, ""}));
        ASSERT_EQ(Take(w->SetActiveDevice(selected)), (Outcome{0, ""}));
        const nlohmann::json factory = DumpJson("fp-state").at("password");
        const std::string next = "changed";
        ASSERT_EQ(Take(w->ChangePassword(nullptr, 0, next.data(), 7)), (Outcome{0, ""}));
        ASSERT_NE(DumpJson("fp-state").at("password"), factory);
        EXPECT_EQ(Take(w->ResetToFactoryDefault()), (Outcome{0, ""}));
        EXPECT_EQ(DumpJson("fp-state").at("password"), factory) << "no reset reached the drive";
        EXPECT_EQ(Login(w, next), wrongPassword);
        EXPECT_EQ(Login(w, Setting("default_device_password")), (Outcome{0, ""}));
        const std::filesystem::path volume = SecureVolume();
        const std::string fsck = Shell("fsck.exfat -n " + volume.string() + "; echo status=$?");
        EXPECT_NE(fsck.find("status=0"), std::string::npos) << fsck;
        EXPECT_EQ(Shell("blkid -s LABEL -o value " + volume.string()), "RozazuRAZ\n");
    }
    // The drive's own answer to a wrong password, as it gave it.
    const Outcome wrongPassword{11, "RA5304: Failed to login and open secure disk.\nDeviceSDK: ErrCode=245"};
};

// The same drive, its secure LUN without a drive letter.
class NoSecureLetterTest : public PasswordLibraryTest {
protected:
    emutest::EmulatorProcess::Options Bank() const override
    {
        nlohmann::json bank = DriveBank(32768);
        bank.at("drives").at(0).at("luns").at(1)["letter"] = "";
        return emutest::EmulatorProcess::Options::WithBank(bank);
    }
};

// A wrong password is tried once (one attempt counted) and leaves the LUN closed; the right
// one opens it; logout closes it, and a second logout has nothing to send.
TEST_F(PasswordLibraryTest, LoginOpensTheSecureLunAndLogoutClosesIt)
{
    WrapperPtr w = Open();
    EXPECT_TRUE(NotOpen(w));
    emulator_->CommandLog(true);
    EXPECT_EQ(Login(w, "wrong-1"), wrongPassword);
    EXPECT_EQ(Commands("ff1702").size(), 1u) << "tried once";
    nlohmann::json state = DumpJson("fp-state");
    EXPECT_EQ(state.at("failed"), 1);
    EXPECT_EQ(state.at("secureLun"), "closed");
    EXPECT_TRUE(NotOpen(w));

    EXPECT_EQ(Login(w, Setting("default_device_password")), (Outcome{0, ""}));
    EXPECT_EQ(DumpJson("fp-state").at("secureLun"), "open");
    EXPECT_FALSE(NotOpen(w));

    emulator_->CommandLog(true);
    EXPECT_EQ(Take(w->Logout(false)), (Outcome{0, ""}));
    EXPECT_EQ(Commands("ff1802").size(), 1u);
    EXPECT_EQ(DumpJson("fp-state").at("secureLun"), "closed");
    EXPECT_TRUE(NotOpen(w));
    EXPECT_EQ(Take(w->Logout(false)), (Outcome{0, ""}));
    EXPECT_EQ(Commands("ff1802"), std::vector<std::string>{}) << "nothing to log out of";
}

// A null or empty password is refused with nothing sent: the drive keeps its password and
// an empty login does not open the secure LUN.
TEST_F(PasswordLibraryTest, ANullOrEmptyPasswordIsRefused)
{
    WrapperPtr w = Open();
    const nlohmann::json before = DumpJson("fp-state");
    emulator_->CommandLog(true);
    EXPECT_EQ(Take(w->SetPassword(nullptr, 7)), (Outcome{2, "RA5304: Failed to set fp password.\nDeviceSDK: ErrCode=20"}));
    const Outcome tooShort{21, "RA5304: Input password too short.\nExpected minimum password length = 1"};
    EXPECT_EQ(Take(w->SetPassword("", 0)), tooShort);
    EXPECT_EQ(Take(w->Login("", 0)), tooShort);
    EXPECT_EQ(Take(w->Login(nullptr, 7)), (Outcome{11, "RA5304: Failed to login and open secure disk.\nDeviceSDK: ErrCode=20"}));
    EXPECT_EQ(Commands("ff1"), std::vector<std::string>{}) << "nothing sent to the processor";
    const nlohmann::json after = DumpJson("fp-state");
    EXPECT_EQ(after.at("password"), before.at("password"));
    EXPECT_EQ(after.at("secureLun"), "closed");
    EXPECT_EQ(Login(w, Setting("default_device_password")), (Outcome{0, ""}));
}

// A new password longer than the drive's 16 bytes is refused with nothing sent, the drive's
// password as it was (a cut one would protect less than asked); 16 bytes are taken whole.
TEST_F(PasswordLibraryTest, NewPasswordsLongerThanTheDriveHoldsAreRefused)
{
    const Outcome tooLong{22, "RA5304: Input password too long.\nExpected maximum password length = 16"};
    const struct {
        const char* what;
        bool change;
        std::size_t length;
        Outcome out;
    } rows[] = {
        {"set, 17 bytes", false, 17, tooLong},
        {"set, 127 bytes", false, 127, tooLong},
        {"change, 17 bytes", true, 17, tooLong},
        {"set, 16 bytes", false, 16, {0, ""}},
    };
    WrapperPtr w = Open();
    EXPECT_EQ(w->GetMaxPasswordLength(), 16);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string password;
        for (std::size_t i = 0; i < row.length; ++i) password += static_cast<char>('a' + i % 26);
        const nlohmann::json before = DumpJson("fp-state");
        emulator_->CommandLog(true);
        const auto length = static_cast<unsigned>(password.size());
        const std::string old = Setting("default_device_password");
        EXPECT_EQ(Take(row.change ? w->ChangePassword(old.data(), static_cast<unsigned>(old.size()), password.data(), length)
                                  : w->SetPassword(password.data(), length)),
                  row.out);
        if (row.out.code == 0) {
            EXPECT_EQ(Login(w, password), (Outcome{0, ""}));
            EXPECT_EQ(Login(w, password.substr(0, 15)), wrongPassword);
            continue;
        }
        EXPECT_EQ(Commands("ff1"), std::vector<std::string>{}) << "nothing sent to the processor";
        EXPECT_EQ(DumpJson("fp-state").at("password"), before.at("password"));
    }
}

// With no old password the change starts from the drive's factory password.
TEST_F(PasswordLibraryTest, AChangeWithoutTheOldPasswordStartsFromTheFactoryOne)
{
    WrapperPtr w = Open();
    const std::string next = "n3w-pass-of-12ch";
    EXPECT_EQ(Take(w->ChangePassword(nullptr, 0, next.data(), static_cast<unsigned>(next.size()))), (Outcome{0, ""}));
    EXPECT_EQ(Login(w, Setting("default_device_password")), wrongPassword);
    EXPECT_EQ(Login(w, next), (Outcome{0, ""}));
    EXPECT_EQ(DumpJson("fp-state").at("secureLun"), "open");
}

// The reset forgets records and password, closes the LUN and leaves a clean exFAT volume
// with the wrapper's label on it.
TEST_F(PasswordLibraryTest, AResetRestoresTheFactoryStateOnAFreshVolume)
{
    WrapperPtr w = Open();
    Touch("ring-R", 3);
    const std::string name = "ring";
    ASSERT_EQ(Take(Fp(w).Enroll(name.data(), 4, 1, nullptr, nullptr)), (Outcome{0, ""}));
    const std::string next = "changed";
    ASSERT_EQ(Take(w->ChangePassword(nullptr, 0, next.data(), 7)), (Outcome{0, ""}));
    ASSERT_EQ(Login(w, "wrong-2"), wrongPassword);
    ASSERT_EQ(Login(w, next), (Outcome{0, ""}));

    EXPECT_EQ(Take(w->ResetToFactoryDefault()), (Outcome{0, ""}));
    const nlohmann::json state = DumpJson("fp-state");
    for (const nlohmann::json& r : state.at("records")) EXPECT_TRUE(r.is_null()) << state.dump();
    EXPECT_EQ(state.at("failed"), 0);
    EXPECT_EQ(state.at("secureLun"), "closed");

    const std::filesystem::path volume = SecureVolume();
    const std::string fsck = Shell("fsck.exfat -n " + volume.string() + "; echo status=$?");
    EXPECT_NE(fsck.find("status=0"), std::string::npos) << fsck;
    EXPECT_EQ(Shell("blkid -s LABEL -o value " + volume.string()), "RozazuRAZ\n");
    EXPECT_EQ(Login(w, Setting("default_device_password")), (Outcome{0, ""}));
}

// The reset holds the secure volume, which it rewrites, whichever of the drive's letters is
// selected (the CD-ROM one among them), and never the CD-ROM's.
TEST_F(PasswordLibraryTest, AResetHoldsTheSecureVolumeWhicheverLetterIsSelected)
{
    for (const char selected : {'K', 'L'}) {
        SCOPED_TRACE(std::string("selected ") + selected);
        EXPECT_EQ(ResetThrough(selected), (Holds{1, 0}));
        EXPECT_EQ(Shell("blkid -s LABEL -o value " + SecureVolume().string()), "RozazuRAZ\n");
    }
}

// A secure LUN without a drive letter has no volume of its own to hold: the reset formats it
// all the same, holding nothing (not the selected CD-ROM's volume either).
TEST_F(NoSecureLetterTest, AResetOfASecureLunWithoutALetterHoldsNothing)
{
    EXPECT_EQ(ResetThrough('K'), (Holds{0, 0}));
    EXPECT_EQ(Shell("blkid -s LABEL -o value " + SecureVolume().string()), "RozazuRAZ\n");
}

TEST_F(PasswordLibraryTest, AResetOverHidFormatsTheHeldSecureVolume)
{
    ExpectResetOverHid('L');
}

TEST_F(NoSecureLetterTest, AResetOverHidOfASecureLunWithoutALetterFormats)
{
    ExpectResetOverHid('K');
}

// A reset whose volume cannot be held (the drive keeps it mounted) is refused before the
// drive is touched: the secure LUN keeps its volume and files, the drive its password.
TEST_F(PasswordLibraryTest, AResetThatCannotHoldTheVolumeLeavesTheDriveAsItWas)
{
    WrapperPtr w = Open();
    ASSERT_EQ(Login(w, Setting("default_device_password")), (Outcome{0, ""}));
    const std::filesystem::path lun = emulator_->StateDir() / (std::string("drive-") + kDrive) / "lun1.img";
    const std::filesystem::path note = emulator_->Folder() / "note.txt";
    std::ofstream(note) << "kept\n";
    ASSERT_EQ(Shell("mkfs.vfat -n OLDVOL " + lun.string() + " >/dev/null; echo $?"), "0\n");
    ASSERT_EQ(Shell("mcopy -i " + lun.string() + " " + note.string() + " ::NOTE.TXT; echo $?"), "0\n");
    const nlohmann::json before = DumpJson("fp-state");

    ASSERT_TRUE(emulator_->Arm(emutest::Fault(kDrive, "volume:dismount", "busy", 0))) << emulator_->LastError();
    emulator_->CommandLog(true);
    EXPECT_EQ(Take(w->ResetToFactoryDefault()),
              (Outcome{24, "RA5304: Device is in use by another application.\nDeviceSDK:Reset: ErrCode=50"}));
    EXPECT_EQ(Commands("ff0f02"), std::vector<std::string>{}) << "no reset sent";
    const auto fsck = volumetest::FsckFat(lun);
    EXPECT_TRUE(fsck.Clean()) << fsck.output;
    EXPECT_EQ(Shell("mtype -i " + lun.string() + " ::NOTE.TXT"), "kept\n");
    EXPECT_EQ(DumpJson("fp-state").at("password"), before.at("password"));
}

}  // namespace
}  // namespace f5304test
