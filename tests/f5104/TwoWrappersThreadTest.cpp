// Two 5104 wrappers in one process, each aimed at its own drive and driven from its own
// thread over one scripted SDK: neither sees the other's drive, results or pages, and each
// makes the calls it makes when it runs alone. Built also in the ThreadSanitizer pass.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/f5104/WrapperRig.h"

namespace {

using disktest::Take;
using f5104::Op;
using f5104test::FakeSdk;
using f5104test::SdkCall;

constexpr int kRounds = 25;

// One wrapper on its own clock, its settings the test's own.
struct Wrapper {
    explicit Wrapper(char letter) : letter(letter)
    {
        f5104::WrapperSetup setup;
        setup.api = &f5104test::FakeSdkTable();
        setup.clock = &clock;
        setup.settings = f5104test::TestSettings();
        setup.isAdministrator = [] { return true; };
        wrapper = std::make_unique<f5104::DeviceWrapperOv5104>(std::move(setup));
    }

    // Selects the drive, then rounds of a login, a two-page hidden read, a logout and a
    // small burn; every code and the pages read are kept.
    void Drive()
    {
        codes.push_back(Take(wrapper->SetActiveDevice(letter)).code);
        const std::string password = std::string("pw-") + letter;
        const std::vector<unsigned char> image(3 * 2048 + 5, static_cast<unsigned char>(letter));
        for (int round = 0; round < kRounds; ++round) {
            codes.push_back(Take(wrapper->Login(password.data(), static_cast<unsigned>(password.size()))).code);
            std::vector<unsigned char> pages(2 * 512);
            const auto first = static_cast<unsigned>(round % 8);
            codes.push_back(Take(wrapper->ReadHidden(pages.data(), 2, first)).code);
            pagesOk &= pages[0] == first && pages[512] == first + 1;  // the scripted SDK fills page p with p
            codes.push_back(Take(wrapper->Logout(false)).code);
            codes.push_back(Take(wrapper->BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0,
                                                      nullptr, nullptr))
                                .code);
        }
    }

    const char letter;
    platform::ManualClock clock;
    std::unique_ptr<f5104::DeviceWrapperOv5104> wrapper;
    std::vector<int> codes;
    bool pagesOk = true;
};

// The ops of the calls that name the letter, and the password bytes they carried.
std::vector<std::string> CallsOf(const std::vector<SdkCall>& calls, char letter)
{
    std::vector<std::string> out;
    for (const SdkCall& c : calls) {
        if (c.letter == letter) out.push_back(std::to_string(static_cast<int>(c.op)) + ":" + c.bytes);
    }
    return out;
}

void Reset(FakeSdk& sdk)
{
    sdk.calls.clear();
    sdk.tokens = {{'I', 0, 'J'}, {'K', 0, 'L'}};
    sdk.statusFlag[3] = 1;  // a locked CD-ROM: each burn opens and closes a session
}

TEST(TwoWrappersOnTwoThreads, EachKeepsToItsOwnDriveAndCalls)
{
    disktest::LogCapture log;
    FakeSdk sdk;

    // Alone first: what one wrapper asks of its drive.
    Reset(sdk);
    {
        Wrapper alone('J');
        alone.Drive();
    }
    ASSERT_EQ(sdk.Of(Op::Login).size(), std::size_t{kRounds});
    const std::vector<std::string> aloneCalls = CallsOf(sdk.calls, 'J');
    const std::size_t aloneTotal = sdk.calls.size();

    Reset(sdk);
    Wrapper a('J');
    Wrapper b('L');
    std::thread first([&] { a.Drive(); });
    std::thread second([&] { b.Drive(); });
    first.join();
    second.join();

    for (const Wrapper* w : {&a, &b}) {
        EXPECT_EQ(w->codes, std::vector<int>(1 + 4 * kRounds, 0)) << w->letter;
        EXPECT_TRUE(w->pagesOk) << w->letter;
    }
    EXPECT_EQ(CallsOf(sdk.calls, 'J'), aloneCalls);
    std::vector<std::string> other = aloneCalls;
    for (std::string& call : other) {
        const std::size_t at = call.find("pw-J");
        if (at != std::string::npos) call.replace(at, 4, "pw-L");
    }
    EXPECT_EQ(CallsOf(sdk.calls, 'L'), other);
    EXPECT_EQ(sdk.calls.size(), 2 * aloneTotal);
}

}  // namespace
