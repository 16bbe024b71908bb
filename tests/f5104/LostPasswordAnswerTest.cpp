// SetPassword and the factory reset through the library over the drive's HID reports (no
// pass-through rights) when the answer of their password command (FF A2) is lost: the drive
// took the password and logged the partition in. The call must not leave the partition open
// and without a volume.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/f5104/CommandLogLines.h"
#include "tests/f5104/LibraryFixture.h"
#include "tests/support/volume/LunVolume.h"

namespace {

using disktest::Outcome;
using disktest::Take;
using f5104test::kSerial;

constexpr const char* kPassword = "lostanswer";
constexpr unsigned kPasswordLength = 10;
const Outcome kWrongPassword{20, "VE5104: Wrong Password\nDeviceSDK:Login: ErrCode=56"};

std::size_t Count(const std::vector<std::string>& log, const std::string& text)
{
    std::size_t n = 0;
    for (const std::string& line : log) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// HID reads in a command log before the first line holding the command.
unsigned ReadsBefore(const std::vector<std::string>& log, const std::string& command)
{
    unsigned reads = 0;
    for (const std::string& line : log) {
        if (line.find(command) != std::string::npos) return reads;
        reads += line.find(" hid.read") != std::string::npos ? 1 : 0;
    }
    return reads;
}

class LostPasswordAnswer : public f5104test::Library5104 {
protected:
    // A secure partition small enough for a quick format over the HID reports.
    nlohmann::json Bank() const override
    {
        nlohmann::json bank = f5104test::Bank5104();
        bank["drives"][0]["luns"][1]["sectors"] = 20480;
        return bank;
    }

    // The drive on its HID reports, selected. The HID reads of a SetPassword before its
    // FF A2 are learnt on a run whose FF A2 is refused on every try (the drive takes no
    // password).
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Library5104::SetUp());
        ASSERT_TRUE(emulator_->SetVendorAccess(false)) << emulator_->LastError();
        IDeviceWrapper& w = Selected();
        ASSERT_NO_FATAL_FAILURE(LearnReadsBeforeSet([&] { return w.SetPassword(kPassword, kPasswordLength); }, 1));
    }

    // The HID reads of a call before its FF A2, learnt on a run whose FF A2 is refused on
    // every try (the call fails with `code`, the drive keeps its password).
    template <typename Call>
    void LearnReadsBeforeSet(Call call, int code)
    {
        ASSERT_TRUE(emulator_->Arm(emutest::Fault(kSerial, "cmd:ffa2", "status 3", 3))) << emulator_->LastError();
        emulator_->CommandLog(true);
        EXPECT_EQ(Take(call()).code, code);
        const std::vector<std::string> log = emulator_->CommandLog(true);
        ASSERT_EQ(Count(log, " ffa2"), 3u);
        readsBeforeSet_ = ReadsBefore(log, " ffa2");
        ASSERT_TRUE(emulator_->ClearFaults(kSerial));
    }

    // Loses the next `answers` HID reads from the FF A2's answer on (0: every one).
    void LoseSetAnswer(unsigned answers)
    {
        ASSERT_TRUE(emulator_->Arm(emutest::Fault(kSerial, "hid:read", "drop", answers).After(readsBeforeSet_)))
            << emulator_->LastError();
    }

    unsigned readsBeforeSet_ = 0;
};

// The status read after the failed command shows the password set: the command took, the
// fresh volume is made, the partition logged out, and the call answers success at its
// first try.
TEST_F(LostPasswordAnswer, APasswordTheDriveTookEndsFormattedAndLoggedOut)
{
    ASSERT_NO_FATAL_FAILURE(LoseSetAnswer(1));
    EXPECT_EQ(Take(wrapper_->SetPassword(kPassword, kPasswordLength)), (Outcome{0, ""}));
    const volumetest::LunVolume secure = volumetest::VolumeOnLun(*emulator_, kSerial, "lun1");
    EXPECT_EQ(secure.label, "RozazuRAZ");
    EXPECT_TRUE(secure.exfatClean);
    // Logged out: a wrong password is refused rather than answered by the unlocked state.
    EXPECT_EQ(Take(wrapper_->Login("wrong", 5)), kWrongPassword);
    EXPECT_EQ(Take(wrapper_->Login(kPassword, kPasswordLength)), (Outcome{0, ""}));
}

// Every answer from the FF A2's on is lost, so the status cannot be read either: the
// partition is logged out (the drive does the logout whose answer is lost too), the failure
// stands and the library says the drive may hold the new password.
TEST_F(LostPasswordAnswer, AnUnreadableStatusLogsThePartitionOut)
{
    ASSERT_NO_FATAL_FAILURE(LoseSetAnswer(0));
    const Outcome set = Take(wrapper_->SetPassword(kPassword, kPasswordLength));
    EXPECT_EQ(set.code, 1) << set;
    EXPECT_NE(set.message.find("DeviceSDK:SetPassword: ErrCode="), std::string::npos) << set;
    bool said = false;
    for (const std::string& line : f5104test::LibraryLines()) {
        said |= line.find("the drive may hold the new password") != std::string::npos;
    }
    EXPECT_TRUE(said);
    ASSERT_TRUE(emulator_->ClearFaults(kSerial));
    EXPECT_EQ(Take(wrapper_->Login("wrong", 5)), kWrongPassword);
    EXPECT_EQ(Take(wrapper_->Login(kPassword, kPasswordLength)), (Outcome{0, ""}));
}

}  // namespace

namespace {

// The factory reset of a drive whose password is set and logged out, the answer of its
// FF A2 (the default user password, with a fresh volume) lost.
class LostResetAnswer : public LostPasswordAnswer {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LostPasswordAnswer::SetUp());
        ASSERT_EQ(Take(wrapper_->SetPassword(kPassword, kPasswordLength)), (Outcome{0, ""}));
        ASSERT_NO_FATAL_FAILURE(LearnReadsBeforeSet([&] { return wrapper_->ResetToFactoryDefault(); }, 14));
    }
};

// Every answer lost: the partition is logged out, and the failure says the default password
// may be in force (the tries after the first cannot read the drive: 21). Lost once, the
// status shows the partition logged in by the command: the reset goes on to the fresh volume
// and the logout. Either way the partition ends logged out under the default password, which
// the drive took; the second row starts from what the first left.
TEST_F(LostResetAnswer, TheResetEndsLoggedOutAndSaysWhatItCannotKnow)
{
    struct Row {
        unsigned answers;  // lost from the FF A2's on; 0: every one
        Outcome out;
        bool formatted;
    };
    const Row rows[] = {
        {0,
         {14, "VE5104: Failed to reset device.\nDeviceSDK:Reset: ErrCode=21\n"
              "VE5104: ResetToFactoryDefault: the default user password may be in force"},
         false},
        {1, {0, ""}, true},
    };
    for (const Row& row : rows) {
        ASSERT_NO_FATAL_FAILURE(LoseSetAnswer(row.answers));
        EXPECT_EQ(Take(wrapper_->ResetToFactoryDefault()), row.out) << row.answers;
        ASSERT_TRUE(emulator_->ClearFaults(kSerial));
        if (row.formatted) {
            const volumetest::LunVolume secure = volumetest::VolumeOnLun(*emulator_, kSerial, "lun1");
            EXPECT_EQ(secure.label, "RozazuRAZ");
            EXPECT_TRUE(secure.exfatClean);
        }
        EXPECT_EQ(Take(wrapper_->Login("wrong", 5)), kWrongPassword) << row.answers;
        EXPECT_EQ(Take(wrapper_->Login(nullptr, 0)), (Outcome{0, ""})) << row.answers;
        ASSERT_EQ(Take(wrapper_->Logout(false)).code, 0);
    }
}

}  // namespace
