// The SDK's login and logout on a master session of the emulated 3111 drive: argument
// checks, the domain's state, the drive's refusals and the volume hold of a logout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/f3111/SessionFixture.h"

namespace f3111 {
namespace {

class LoginApiTest : public SessionFixture {
protected:
    unsigned int Login(const std::string& password, unsigned char flag = 1)
    {
        return DOV_SS_Login(kDisk, &handle_, reinterpret_cast<const unsigned char*>(password.data()),
                            static_cast<unsigned int>(password.size()), flag);
    }
    bool LoggedIn()
    {
        _TUDV32DomainInfo info{};
        info.dwDOV32DomainInfoStructSize = _TUDV32DomainInfo::kSize;
        EXPECT_EQ(DOV_SS_GetDomainStatus(kDisk, &handle_, &info), 0u);
        return info.iIsLogin != 0;
    }

    _TUDV32SSHandleInfo handle_{};
};

TEST_F(LoginApiTest, ArgumentsAreCheckedBeforeTheDrive)
{
    handle_ = HoldMasterSession();
    struct Case {
        const char* what;
        std::size_t length;
        unsigned char flag;
    };
    const Case cases[] = {{"7 bytes", 7, 1}, {"137 bytes", 137, 1}, {"empty", 0, 1}, {"flag 2", 8, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(Login(std::string(c.length, '1'), c.flag), 10u) << c.what;
    }
    EXPECT_EQ(DOV_SS_Login(kDisk, &handle_, nullptr, 8, 1), 10u);
    EXPECT_EQ(DOV_SS_Logout(kDisk, &handle_, 2), 10u);
    EXPECT_FALSE(LoggedIn());
}

TEST_F(LoginApiTest, LoginAndLogoutFollowTheDomainsState)
{
    handle_ = HoldMasterSession();
    EXPECT_EQ(DOV_SS_Logout(kDisk, &handle_, 0), 52u);   // not logged in
    EXPECT_EQ(Login(std::string(136, 'x')), 55u);        // the longest password, a wrong one
    ASSERT_EQ(Login(Factory()), 0u);
    EXPECT_TRUE(LoggedIn());
    EXPECT_EQ(Login(Factory()), 51u);                    // logged in already
    ASSERT_EQ(DOV_SS_Logout(kDisk, &handle_, 0), 0u);
    EXPECT_FALSE(LoggedIn());
}

TEST_F(LoginApiTest, ALogoutThatCannotHoldTheVolumeLeavesTheDomainLoggedIn)
{
    handle_ = HoldMasterSession();
    ASSERT_EQ(Login(Factory()), 0u);
    ASSERT_TRUE(emu_->Arm(emutest::Fault("VDX3111A00000001", "volume:lock", "busy", 0))) << emu_->LastError();
    EXPECT_EQ(DOV_SS_Logout(kDisk, &handle_, 0), 104u);
    EXPECT_TRUE(LoggedIn());
    // A forced logout does not hold the volume.
    EXPECT_EQ(DOV_SS_Logout(kDisk, &handle_, 1), 0u);
    EXPECT_FALSE(LoggedIn());
}

}  // namespace
}  // namespace f3111
