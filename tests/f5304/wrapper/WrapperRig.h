// A fingerprint wrapper over the scripted SDK, a manual clock and built-in values of the
// test's own; one drive "IJ" (CD-ROM I, secure J) is listed.
#pragma once

#include <memory>

#include "families/f5304/DeviceWrapperOv5304.h"
#include "platform/Clock.h"
#include "tests/disk/LogCapture.h"
#include "tests/disk/Outcome.h"
#include "tests/f5304/wrapper/FakeSdk.h"

namespace f5304test {

using disktest::Outcome;
using disktest::Take;

inline f5304::WrapperSecrets TestSecrets()
{
    f5304::WrapperSecrets s;
    const std::string hidden = "hidpass";
    const std::string factory = "factory";
    s.hiddenAreaPassword.assign(hidden.begin(), hidden.end());
    s.defaultDevicePassword.assign(factory.begin(), factory.end());
    for (std::size_t i = 0; i < 3; ++i) s.cdromKeys[i].assign(64, static_cast<unsigned char>('n' + i));
    return s;
}

// A password as the SDK reads it: the given bytes, zero-padded to 16.
inline std::string Field(const std::string& password)
{
    std::string f = password.substr(0, 16);
    f.resize(16, '\0');
    return f;
}

struct WrapperRig {
    explicit WrapperRig(bool administrator = true, bool withSecrets = true)
    {
        sdk.tokens = {{'I', 0, 'J'}};
        f5304::WrapperSetup setup;
        setup.api = &FakeSdkTable();
        setup.clock = &clock;
        setup.haveSecrets = withSecrets;
        if (withSecrets) {
            setup.secrets = TestSecrets();
        } else {
            setup.secretsError = "[f5304] hidden_area_password is not set";
        }
        setup.maySendVendorCommands = [administrator] { return administrator; };
        wrapper = std::make_unique<f5304::DeviceWrapperOv5304>(std::move(setup));
    }
    // Starts the SDK, selects drive J and forgets the calls that took.
    void Select()
    {
        Take(wrapper->Initialize(nullptr));
        Take(wrapper->SetActiveDevice('J'));
        sdk.calls.clear();
        log.Take();
    }
    std::vector<std::chrono::milliseconds> Sleeps() const { return clock.Sleeps(); }

    disktest::LogCapture log;
    FakeSdk sdk;
    platform::ManualClock clock;
    std::unique_ptr<f5304::DeviceWrapperOv5304> wrapper;
};

}  // namespace f5304test
