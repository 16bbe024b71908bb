/*
 * Turns one attempt at a drive's named mutex into a result code: the settings give the lock
 * folder, the wrapper's serial gives the name, and a failure is either busy or internal.
 */
#include "hiddenapi/DriveLock.h"

#include <cstdio>
#include <string>

#include "hiddenapi/OrvHiddenApi.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

namespace hiddenapi {

int LockDrive(IDeviceWrapper& wrapper, std::optional<platform::NamedMutex>* held)
{
    std::string error;
    const std::optional<platform::Settings> settings = platform::Settings::FromEnvironment(&error);
    if (!settings) {
        std::fprintf(stderr, "OrvHiddenApi: %s\n", error.c_str());
        return HIDDENAPI_E_INTERNAL;
    }
    const char* serial = wrapper.GetSerial();
    // A std::string cannot be made from a null pointer, so a null serial becomes an empty one and
    // the name is just "settings-".
    const std::string drive = serial != nullptr ? serial : "";
    const auto log = [&](const std::string& line) {
        std::fprintf(stderr, "OrvHiddenApi: settings of drive %s: %s\n", drive.c_str(), line.c_str());
    };
    platform::NamedMutex::Failure failure{};
    *held = platform::NamedMutex::Acquire(platform::LockDir(*settings), "settings-" + drive, platform::SystemClock(),
                                          platform::NamedMutex::kDefaultTimeout, &failure, &error, log);
    // *held has taken the result either way, so it is empty after a failed Acquire; the early
    // return above leaves it untouched.
    if (*held) return 0;
    if (failure == platform::NamedMutex::Failure::kTimedOut) return HIDDENAPI_E_BUSY;
    std::fprintf(stderr, "OrvHiddenApi: %s\n", error.c_str());
    return HIDDENAPI_E_INTERNAL;
}

}  // namespace hiddenapi
