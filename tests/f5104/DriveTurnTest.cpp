// A 5104 operation on the active drive holds the drive's turn, a named mutex that other
// processes honour, for its whole run: nobody else can take it meanwhile, an operation run
// from inside another does not wait for itself, and one that finds the turn held elsewhere
// waits out its time on the clock, says so in the log and answers 24 without a call.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/NamedMutex.h"
#include "tests/f5104/WrapperRig.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace std::chrono_literals;
using f5104::Op;
using f5104test::Outcome;
using f5104test::Take;

constexpr const char* kSerial = "VDX5104A00000007";

class DriveTurnTest : public ::testing::Test {
protected:
    DriveTurnTest()
    {
        sdk_.tokens = {{'I', 0, 'J'}};
        std::strcpy(sdk_.info.a_bySerialNumber, kSerial);
        f5104::WrapperSetup setup;
        setup.api = &f5104test::FakeSdkTable();
        setup.clock = &clock_;
        setup.settings = f5104test::TestSettings();
        setup.isAdministrator = [] { return true; };
        setup.lockDir = dir_;
        setup.lockClock = &lockClock_;
        wrapper_ = std::make_unique<f5104::DeviceWrapperOv5104>(std::move(setup));
        Take(wrapper_->SetActiveDevice('J'));
        sdk_.calls.clear();
        log_.Take();
    }

    // Another holder of the drive's lock, taken without waiting.
    std::optional<platform::NamedMutex> Elsewhere()
    {
        return platform::NamedMutex::Acquire(dir_, std::string("drive-") + kSerial, probeClock_, 0ms);
    }

    testsupport::TempFolder folder_;
    const std::filesystem::path dir_ = folder_.Path() / "locks";
    disktest::LogCapture log_;
    f5104test::FakeSdk sdk_;
    platform::ManualClock clock_, lockClock_, probeClock_;
    std::unique_ptr<f5104::DeviceWrapperOv5104> wrapper_;
};

TEST_F(DriveTurnTest, ABurnHoldsTheTurnAtEveryCallAndLetsGoAfter)
{
    std::vector<bool> heldAtCall;
    sdk_.onCall = [&](Op) { heldAtCall.push_back(!Elsewhere()); };
    const std::vector<unsigned char> image(3 * 2048, 0x5A);
    EXPECT_EQ(Take(wrapper_->BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0, nullptr,
                                         nullptr)).code,
              0);
    sdk_.onCall = nullptr;
    ASSERT_GT(heldAtCall.size(), 3u);
    EXPECT_EQ(std::count(heldAtCall.begin(), heldAtCall.end(), false), 0) << "a call went out of the turn";
    EXPECT_TRUE(Elsewhere()) << "the turn is let go with the operation";
    EXPECT_TRUE(log_.With("held elsewhere").empty());
}

// The write's protection under another password is cleared by the wrapper's own
// CleanHiddenPassword, an operation inside the write's.
TEST_F(DriveTurnTest, AnOperationInsideAnotherKeepsTheTurn)
{
    sdk_.Script(Op::WriteProtectHidden, {56});
    sdk_.Script(Op::SetPWS_ProtectHidden, {49});
    const std::vector<unsigned char> pages(512, 0x11);
    EXPECT_EQ(Take(wrapper_->WriteHidden(pages.data(), 1, 3)).code, 0);
    EXPECT_FALSE(sdk_.Of(Op::ClearPWS_ProtectHidden).empty());
    EXPECT_TRUE(lockClock_.Sleeps().empty()) << "it waited for itself";
    EXPECT_TRUE(Elsewhere());
}

TEST_F(DriveTurnTest, ATurnHeldElsewhereIsWaitedForThenAnswers24)
{
    const auto held = Elsewhere();
    ASSERT_TRUE(held);
    EXPECT_EQ(Take(wrapper_->Login("pw", 2)), (Outcome{24, "VE5104: Device is in use by another application."}));
    EXPECT_TRUE(sdk_.calls.empty());
    std::chrono::milliseconds waited{0};
    for (const auto s : lockClock_.Sleeps()) waited += s;
    EXPECT_GE(waited, platform::NamedMutex::kDefaultTimeout);
    const auto lines = log_.With(std::string("VE5104: drive ") + kSerial + ": lock drive-" + kSerial);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("is held elsewhere: waiting for its turn, up to 30000 ms"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("timed out waiting for lock"), std::string::npos) << lines[1];
}

}  // namespace
