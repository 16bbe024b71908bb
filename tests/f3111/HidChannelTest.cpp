// The wrapper's work on the emulated 3111 drive in a process that may not use SCSI
// pass-through: the SDK drives the drive over its HID channel, and every slot that works
// over pass-through works there too, no volume of the host being locked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/f3111/SessionFixture.h"

namespace f3111 {
namespace {

constexpr const char* kMaster = "master-pass-1";
constexpr const char* kUserPass = "user-pass-22";

class HidChannelTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // The SDK judges the channel when it starts: a fresh wrapper starts it again.
        wrapper_.reset();
        ASSERT_TRUE(emu_->SetVendorAccess(false)) << emu_->LastError();
        wrapper_ = NewWrapper();
        int hid = -1;
        ASSERT_EQ(DOV_isHID(&hid), 0u);
        ASSERT_EQ(hid, 1);
        emu_->CommandLog(true);
    }
    // The drive was reached, and never through pass-through.
    void ExpectOnlyHid()
    {
        const auto log = emu_->CommandLog(true);
        EXPECT_FALSE(log.empty());
        const auto scsi = std::find_if(log.begin(), log.end(),
                                       [](const std::string& line) { return line.find(" scsi ") != std::string::npos; });
        EXPECT_EQ(scsi, log.end()) << *scsi;
    }
};

TEST_F(HidChannelTest, PasswordsLoginsAndWriteProtection)
{
    IDWStatusPtr set = wrapper_->SetPassword(kMaster, Len(kMaster));
    ASSERT_TRUE(set->IsOk()) << set->GetMessage();
    IDWStatusPtr user = wrapper_->MPChangeUP(kMaster, Len(kMaster), kUserPass, Len(kUserPass));
    ASSERT_TRUE(user->IsOk()) << user->GetMessage();
    IDWStatusPtr login = wrapper_->Login(kUserPass, Len(kUserPass));
    ASSERT_TRUE(login->IsOk()) << login->GetMessage();

    IDWStatusPtr on = wrapper_->SetWriteProtect(1);
    EXPECT_TRUE(on->IsOk()) << on->GetMessage();
    unsigned int writable = 7;
    IDWStatusPtr read = wrapper_->GetWriteProtect(&writable);
    EXPECT_TRUE(read->IsOk()) << read->GetMessage();
    EXPECT_EQ(writable, 0u);
    IDWStatusPtr off = wrapper_->SetWriteProtect(0);
    EXPECT_TRUE(off->IsOk()) << off->GetMessage();

    // Unforced: over pass-through the volume would be locked first.
    IDWStatusPtr out = wrapper_->Logout(false);
    EXPECT_TRUE(out->IsOk()) << out->GetMessage();
    IDWStatusPtr master = wrapper_->ChangeMasterPassword(kMaster, Len(kMaster), "next-master-1", 13);
    EXPECT_TRUE(master->IsOk()) << master->GetMessage();
    IDWStatusPtr again = wrapper_->Login(kUserPass, Len(kUserPass));
    EXPECT_TRUE(again->IsOk()) << again->GetMessage();
    ExpectOnlyHid();
}

TEST_F(HidChannelTest, HiddenPagesAroundTheirUnits)
{
    IDWStatusPtr prepared = wrapper_->SetHiddenPassword(0, 0, false);
    ASSERT_TRUE(prepared->IsOk()) << prepared->GetMessage();
    const std::vector<unsigned char> pages(2 * 512, 0x5A);
    std::vector<unsigned char> back(pages.size(), 0);
    IDWStatusPtr written = wrapper_->WriteHidden(pages.data(), 2, 9);
    ASSERT_TRUE(written->IsOk()) << written->GetMessage();
    IDWStatusPtr read = wrapper_->ReadHidden(back.data(), 2, 9);
    ASSERT_TRUE(read->IsOk()) << read->GetMessage();
    EXPECT_EQ(back, pages);
    IDWStatusPtr clean = wrapper_->CleanHiddenPassword(0, 0, false);
    EXPECT_TRUE(clean->IsOk()) << clean->GetMessage();
    ExpectOnlyHid();
}

}  // namespace
}  // namespace f3111
