/*
 * Polls for a drive against a time limit on the given clock, and finds partition letters in the
 * device list.
 */
#include "families/shared/DeviceWait.h"

namespace family {

std::chrono::seconds Elapsed(platform::Clock& clock, platform::Clock::TimePoint since)
{
    // The cast drops fractions: 10.9 s counts as 10, so a "> 10 s" test first holds at 11 s.
    return std::chrono::duration_cast<std::chrono::seconds>(clock.Now() - since);
}

bool PauseWithin(platform::Clock& clock, platform::Clock::TimePoint start, std::chrono::seconds limit)
{
    // The limit is tested before each pause, not after the last, so a true result can come back
    // with the limit already passed.
    for (int i = 0; i < 2; ++i) {
        if (Elapsed(clock, start) > limit) return false;
        clock.SleepFor(kDevicePause);
    }
    return true;
}

bool WaitForDevices(platform::Clock& clock, const std::function<unsigned()>& countDevices,
                    const std::function<bool()>& waitReady)
{
    const auto start = clock.Now();
    for (;;) {
        if (Elapsed(clock, start) > kDeviceWait) return false;
        // Once a drive is counted, the ready wait's answer is final; a false there does not resume
        // the listing.
        if (countDevices() != 0) return waitReady();
        if (!PauseWithin(clock, start, kDeviceWait)) return false;
    }
}

std::string PartitionPath(DeviceList& list, char activeLetter, bool security)
{
    for (unsigned i = 0; i < list.GetCount(); ++i) {
        IUsbDev* dev = list.GetItem(i);
        const unsigned n = dev->GetLetterCount();
        const bool match = (n > 0 && dev->GetLetter(0) == activeLetter) || (n > 1 && dev->GetLetter(1) == activeLetter);
        if (!match) continue;
        const unsigned want = security ? 1 : 0;
        // The first matching drive settles it: a drive with one letter gives an empty string for
        // the secure area, and later drives are not tried.
        return want < n ? std::string(1, dev->GetLetter(want)) + ":" : std::string();
    }
    return {};
}

}  // namespace family
