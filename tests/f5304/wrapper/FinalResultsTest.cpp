// The repetition rule on the drive: the library's own wrapper and SDK, built in the test on a
// manual clock of its own, so that the pauses between tries can be seen. A final result ends
// the call at once; any other is tried three times, 200 ms apart.
#include <utility>

#include "families/f5304/DeviceWrapperOv5304.h"
#include "families/f5304/api/SdkState.h"
#include "sdk/commands/CommandContext.h"
#include "tests/disk/LogCapture.h"
#include "tests/f5304/wrapper/LibraryFixture.h"

namespace f5304test {
namespace {

using std::chrono::milliseconds;

class FinalResultsTest : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        f5304::Sdk() = f5304::SdkState{};
        f5304::WrapperSetup setup = f5304::LibraryWrapperSetup();
        ASSERT_TRUE(setup.haveSecrets) << setup.secretsError;
        setup.clock = &clock_;
        wrapper_ = std::make_unique<f5304::DeviceWrapperOv5304>(std::move(setup));
        ASSERT_EQ(Take(wrapper_->Initialize(nullptr)), (Outcome{0, ""}));
        ASSERT_EQ(Take(wrapper_->SetActiveDevice('L')), (Outcome{0, ""}));
    }
    void TearDown() override
    {
        wrapper_.reset();
        f5304::Sdk() = f5304::SdkState{};
        CommandContext::Install(nullptr);  // the next test's SDK talks to its own emulator
        LibraryFixture::TearDown();
    }

    disktest::LogCapture log_;
    platform::ManualClock clock_;
    std::unique_ptr<f5304::DeviceWrapperOv5304> wrapper_;
};

TEST_F(FinalResultsTest, OnlyResultsThatAreNotFinalAreTriedAgain)
{
    bool notOpen = false;
    struct Row {
        const char* what;
        std::function<IDWStatusPtr()> call;
        std::optional<emutest::Fault> fault;
        Outcome outcome;
        std::string trace;  // the call's trace record, once per try
        std::size_t tries;
        std::string commandNotSent;
    };
    const Row rows[] = {
        // A record index past the six slots: 20, final, nothing sent.
        {"index 6", [&] { return wrapper_->DeleteFpRecord(6); }, std::nullopt,
         {37, "RA5304: Failed to delete fp record.\nDeviceSDK: ErrCode=20"}, "ret=20 DOV_FPD_DeleteFpRecord()", 1,
         "ff1502"},
        // The "INFO" page cannot be read: 21 each time.
        {"unreadable page", [&] { return wrapper_->GetStatus(&notOpen); },
         emutest::Fault(kDrive, "cmd:0605494e464f", "check-condition", 0).Sense(0x04, 0x44),
         {1, "RA5304: Device reported an error.\nDeviceSDK::GetStatus: ErrCode=21"}, "ret=21 DOV_GetDeviceInfo()", 3,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.fault) {
            ASSERT_TRUE(emulator_->Arm(*row.fault)) << emulator_->LastError();
        }
        emulator_->CommandLog(true);
        log_.Take();
        const std::size_t sleptBefore = clock_.Sleeps().size();
        EXPECT_EQ(Take(row.call()), row.outcome);
        const std::vector<milliseconds> sleeps = clock_.Sleeps();
        EXPECT_EQ(std::vector<milliseconds>(sleeps.begin() + static_cast<std::ptrdiff_t>(sleptBefore), sleeps.end()),
                  std::vector<milliseconds>(row.tries - 1, milliseconds(200)));
        std::size_t traced = 0;
        for (const std::string& line : log_.Take()) traced += line.rfind(row.trace + "\n", 0) == 0;
        EXPECT_EQ(traced, row.tries);
        if (!row.commandNotSent.empty()) {
            EXPECT_EQ(Commands(row.commandNotSent), std::vector<std::string>{});
        }
        ASSERT_TRUE(emulator_->ClearFaults(kDrive));
    }
}

}  // namespace
}  // namespace f5304test
