// A 5104 wrapper over the scripted SDK, a manual clock and built-in values of the test's
// own; one drive "IJ" (CD-ROM I, secure J) is listed.
#pragma once

#include <memory>

#include "families/f5104/DeviceWrapperOv5104.h"
#include "platform/Clock.h"
#include "tests/disk/LogCapture.h"
#include "tests/disk/Outcome.h"
#include "tests/f5104/FakeSdk.h"

namespace f5104test {

using disktest::Outcome;
using disktest::Take;

inline f5104::F5104Settings TestSettings()
{
    f5104::F5104Settings s;
    const std::string hidden = "hidpass";
    const std::string user = "usrpass";
    s.hiddenAreaPassword.assign(hidden.begin(), hidden.end());
    s.defaultUserPassword.assign(user.begin(), user.end());
    for (std::size_t i = 0; i < 3; ++i) s.cdromKey[i].assign(64, static_cast<unsigned char>('n' + i));
    return s;
}

struct WrapperRig {
    explicit WrapperRig(bool administrator = true, bool withSettings = true)
    {
        sdk.tokens = {{'I', 0, 'J'}};
        f5104::WrapperSetup setup;
        setup.api = &FakeSdkTable();
        setup.clock = &clock;
        if (withSettings) {
            setup.settings = TestSettings();
        } else {
            setup.settingsError = "[f5104] hidden_area_password is not set";
        }
        setup.isAdministrator = [administrator] { return administrator; };
        wrapper = std::make_unique<f5104::DeviceWrapperOv5104>(std::move(setup));
    }
    // Selects drive J and forgets the calls that took.
    void Select()
    {
        Take(wrapper->SetActiveDevice('J'));
        sdk.calls.clear();
    }
    std::vector<std::chrono::milliseconds> Sleeps() const { return clock.Sleeps(); }

    disktest::LogCapture log;
    FakeSdk sdk;
    platform::ManualClock clock;
    std::unique_ptr<f5104::DeviceWrapperOv5104> wrapper;
};

}  // namespace f5104test
