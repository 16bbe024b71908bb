// A session whose handle cannot be made, against an emulated 3111 drive: the call fails and
// the slot it opened is closed again, so the drive is left no more open than it was.
#include <gtest/gtest.h>

#include <string>

#include "families/f3111/FamilySettings.h"
#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "tests/f3111/SessionFixture.h"
#include "tests/sdk/services/FailingRandom.h"

namespace f3111 {
namespace {

using SessionHandleTest = SessionFixture;

std::uint32_t OpenSlots()
{
    _TUDV32SessionList list{};
    EXPECT_EQ(DOV_DD_ListSecureSessions(kDisk, &list), 0u);
    return list.dwCount;
}

// The handle's filler is the last draw of the random source an opening makes: a source
// that fails there, after the drive has opened the slot, leaves no handle to close it with.
TEST_F(SessionHandleTest, AHandleThatCannotBeMadeClosesTheSlotAndFails)
{
    const std::uint32_t before = OpenSlots();
    // A first opening draws once more than the later ones: the draws are counted on the
    // second.
    unsigned draws = 0;
    for (int opening = 0; opening < 2; ++opening) {
        const unsigned first = servicestest::RandomCalls();
        _TUDV32SSHandleInfo handle = HoldMasterSession();
        draws = servicestest::RandomCalls() - first;
        ASSERT_EQ(DOV_SS_ReleaseSecureSession(kDisk, &handle, _TUDV32SSHandleInfo::kSize), 0u);
    }
    ASSERT_GT(draws, 0u);
    ASSERT_EQ(OpenSlots(), before);

    _TUDV32SSHandleInfo failed{};
    std::string error;
    const auto settings = FamilySettings::FromEnvironment(&error);
    ASSERT_TRUE(settings) << error;
    const platform::SecureBytes& personal = settings->defaultMasterPersonalPassword;
    std::uint32_t result = 0;
    {
        const servicestest::ScopedFailingRandom failing(draws - 1);
        result = DOV_DD_EstablishSession(kDisk, &failed, _TUDV32SSHandleInfo::kSize, personal.data(),
                                         static_cast<unsigned int>(personal.size()));
    }
    EXPECT_EQ(result, kDovSessionFailed);
    EXPECT_EQ(OpenSlots(), before) << "the slot the drive opened is still open";
}

}  // namespace
}  // namespace f3111
