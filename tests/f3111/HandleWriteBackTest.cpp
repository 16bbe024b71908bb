// Session calls whose handle cannot be written back (the random source fails when fresh
// filler is drawn), on the emulated 3111 drive: what the drive is left with must match
// what the caller is told.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "families/f3111/api/SessionCall.h"
#include "families/f3111/api/TokenDevice.h"
#include "tests/f3111/SessionFixture.h"
#include "tests/sdk/services/FailingRandom.h"

namespace f3111 {
namespace {

constexpr const char* kSerial = "VDX3111A00000001";

class HandleWriteBackTest : public SessionFixture {
protected:
    bool DomainOpen(int domain)
    {
        const nlohmann::json state = emu_->State(kSerial);
        return state["areas"]["domain " + std::to_string(domain)].value("open", false);
    }
    bool SessionListed(std::uint8_t user, std::uint8_t domain)
    {
        _TUDV32SessionList list{};
        EXPECT_EQ(DOV_DD_ListSecureSessions(kDisk, &list), 0u);
        for (std::uint32_t i = 0; i < list.dwCount; ++i) {
            if (list.entries[i].byUserIndex == user && list.entries[i].byDomainIndex == domain) return true;
        }
        return false;
    }
};

// The login is done but the caller's handle keeps its old cipher text, which no longer
// reaches the session: the domain must not stay logged in behind the failure.
TEST_F(HandleWriteBackTest, ALoginWhoseHandleCannotBeWrittenBackIsLoggedOutAgain)
{
    _TUDV32SSHandleInfo handle = HoldMasterSession();
    const std::string factory = Factory();
    unsigned int result = 0;
    {
        servicestest::ScopedFailingRandom failing;
        result = DOV_SS_Login(kDisk, &handle, reinterpret_cast<const unsigned char*>(factory.data()),
                              static_cast<unsigned int>(factory.size()), 1);
    }
    EXPECT_EQ(result, 20u);
    EXPECT_FALSE(DomainOpen(0));
}

// A session just opened whose handle cannot be made is closed again (25); when the drive
// refuses the close, the session stays and the answer says so (26), never a clean 25.
TEST_F(HandleWriteBackTest, ASessionThatCannotBeHandedOverIsClosedOrReportedLeftOpen)
{
    std::string error;
    const auto settings = FamilySettings::FromEnvironment(&error);
    ASSERT_TRUE(settings) << error;
    struct Case {
        const char* what;
        bool closeRefused;
        unsigned int code;
        bool stays;
    };
    const Case cases[] = {{"the close taken", false, 25, false}, {"the close refused", true, 26, true}};
    for (const Case& c : cases) {
        CUDVDevice device;
        ASSERT_EQ(OpenTokenDevice(kDisk, device, Profile::kPlain), 0u);
        std::uint8_t key[SessionCall::kKeySize];
        ASSERT_TRUE(GetDeviceAuthKey(key));
        std::uint8_t block[SessionCall::kBlockSize] = {};
        ASSERT_EQ(HandshakeSession(device, key, settings->defaultMasterPersonalPassword, 0, 0, 255, 0, block), 0u)
            << c.what;
        if (c.closeRefused) {
            char close[16];
            std::snprintf(close, sizeof close, "cmd:f3%02x06", block[29]);
            ASSERT_TRUE(emu_->Arm(emutest::Fault(kSerial, close, "check-condition").Sense(5, 0x24))) << emu_->LastError();
        }
        _TUDV32SSHandleInfo handle{};
        unsigned int result = 0;
        {
            servicestest::ScopedFailingRandom failing;
            result = HandOverSession(device, key, block, &handle);
        }
        ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();
        EXPECT_EQ(result, c.code) << c.what;
        EXPECT_EQ(SessionListed(0, 0), c.stays) << c.what;
        EXPECT_FALSE(DomainOpen(0)) << c.what;
    }
}

}  // namespace
}  // namespace f3111
