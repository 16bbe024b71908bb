// Formatting through the wrapper: only the active drive's secure volume, dismounted first,
// by the formatter with an argument vector, and ok only when it exits with 0.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/WinError.h"
#include "tests/disk/WrapperRig.h"

namespace {

using disktest::Outcome;
using disktest::Take;
using disktest::WrapperRig;

// A bad volume text, a failed lock and a failed formatter run share this one outcome, so the tests
// below also count formatter runs to tell them apart.
const Outcome kRefused{8, "DWOvHdd: FormatPartition: Formatting device failed."};
const Outcome kDone{0, ""};

struct FormatRig : WrapperRig {
    FormatRig()
    {
        // The second drive makes J: in the cases below a volume of a drive that is present but not
        // active, which is a different refusal from the unknown letter Z:.
        ctx.devices->AddAdapter("SER2", 'J', 'K');
        Take(wrapper->Initialize(nullptr));
        for (int i = 0; i < 2; ++i) {
            IDeviceList* list = nullptr;
            Take(wrapper->GetDeviceList(&list));
            // The list arrives with a reference owned by the caller, so each round releases its
            // own.
            list->Release();
        }
        Take(wrapper->SetActiveDevice('G'));
    }
};

TEST(Format, OnlyTheActiveDrivesSecureVolumeIsFormatted)
{
    struct Case {
        const wchar_t* volume;
        Outcome outcome;
    };
    // Accepted is one letter in either case, a colon and at most one backslash after it. A
    // trailing space, a path or a missing colon is refused.
    const Case cases[] = {
        {L"G:", kDone},      {L"g:", kDone},    {L"G:\\", kDone},  {L"G: ", kRefused},  {L"G:\\x", kRefused},
        {L"G:;x", kRefused}, {L"G", kRefused},  {L"", kRefused},   {nullptr, kRefused}, {L"1:", kRefused},
        {L"H:", kRefused},   {L"J:", kRefused}, {L"Z:", kRefused},
    };
    for (const Case& c : cases) {
        FormatRig rig;
        const std::wstring shown = c.volume ? c.volume : L"(null)";
        EXPECT_EQ(Take(rig.wrapper->FormatPartition(c.volume)), c.outcome) << std::string(shown.begin(), shown.end());
        const auto& runs = rig.ctx.devices->runs;
        if (c.outcome.code == 0) {
            // The size is asserted first because runs[0] would be read out of bounds if nothing
            // had run.
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0],
                      (std::vector<std::string>{"/usr/sbin/mkntfs", "--quick", "--force", "/dev/disk-1-1"}));
        } else {
            EXPECT_TRUE(runs.empty());
        }
    }
}

TEST(Format, SucceedsOnlyWhenTheFormatterExitsWithZero)
{
    struct Case {
        const char* name;
        platform::ProcessResult result;
        int lockError, dismountError;
        Outcome outcome;
    };
    // The last two cases carry an exit status of 0, so their refusal can only come from the lock
    // or the dismount.
    const Case cases[] = {
        {"exit 0", {true, 0, 0}, 0, 0, kDone},
        {"exit 1", {true, 1, 0}, 0, 0, kRefused},
        {"killed", {false, -1, SIGKILL}, 0, 0, kRefused},
        {"held by another", {true, 0, 0}, platform::kErrorGenFailure, 0, kRefused},
        {"in use", {true, 0, 0}, 0, platform::kErrorGenFailure, kRefused},
    };
    for (const Case& c : cases) {
        FormatRig rig;
        rig.ctx.devices->processResult = c.result;
        rig.ctx.devices->lockError = c.lockError;
        rig.ctx.devices->dismountError = c.dismountError;
        EXPECT_EQ(Take(rig.wrapper->FormatPartition(L"G:")), c.outcome) << c.name;
        // The conditional binds more loosely than ||, so this reads as (lock or dismount failed) ?
        // 0 : 1. Either failure has to stop the call before the formatter starts.
        EXPECT_EQ(rig.ctx.devices->runs.size(), c.lockError || c.dismountError ? 0u : 1u) << c.name;
    }
}

}  // namespace
