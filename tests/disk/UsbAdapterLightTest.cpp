// The adapter tracker over a fake topology: restoring the selection after scans and
// device events, selection by IDs, and the retries of a failing scan.
#include "families/disk/UsbAdapterLight.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/disk/FakeDiskPlatform.h"

namespace {

using namespace std::chrono_literals;
using Kind = platform::DeviceEvent::Kind;

std::string Letters(const disk::UsbAdapterLight& t)
{
    std::string s;
    for (const auto& r : t.GetActiveDriveLetters()) s += r.letter;
    return s;
}

class TrackerTest : public ::testing::Test {
protected:
    TrackerTest() : tracker_(devices_.Topology(), devices_.Events(), clock_) {}

    disktest::FakeDevices devices_;
    platform::ManualClock clock_;
    disk::UsbAdapterLight tracker_;
};

TEST_F(TrackerTest, ASingleAdapterIsRestoredByItsDiskLetter)
{
    devices_.AddAdapter("ser1", 'F', 'E');
    ASSERT_TRUE(tracker_.Rescan());
    EXPECT_EQ(tracker_.GetActiveSerial(), "SER1");
    EXPECT_EQ(Letters(tracker_), "FE");  // the disk before the CD-ROM
    // Without a disk letter nothing is selected, and that is no failure.
    devices_.topology.volumes[0].letter = '\0';
    tracker_.OnDeviceRemoval('F');
    EXPECT_EQ(tracker_.GetActiveSerial(), "");
    EXPECT_TRUE(clock_.Sleeps().empty());
}

TEST_F(TrackerTest, EventsAreHandledWhenPumped)
{
    devices_.AddAdapter("SER1", 'G', 'H');
    devices_.AddAdapter("SER2", 'J', 'K');
    ASSERT_TRUE(tracker_.Rescan());
    EXPECT_EQ(tracker_.GetActiveSerial(), "");  // two adapters: no guess
    ASSERT_TRUE(tracker_.SelectByDriveLetter('j'));
    EXPECT_EQ(tracker_.GetActiveSerial(), "SER2");
    devices_.events.push_back({Kind::kArrival, 'M'});
    tracker_.PumpEvents();
    EXPECT_EQ(tracker_.GetActiveSerial(), "SER2");  // the active letter is kept
    // The active letter goes (in lower case in the notice): the selection goes with it.
    devices_.events.push_back({Kind::kRemoval, 'j'});
    tracker_.PumpEvents();
    EXPECT_EQ(tracker_.GetActiveSerial(), "");
    EXPECT_TRUE(devices_.events.empty());
}

TEST_F(TrackerTest, AFailingScanIsRetriedFiveTimesHalfASecondApart)
{
    devices_.AddAdapter("SER1", 'G', 'H');
    devices_.snapshotError = 31;
    devices_.events.push_back({Kind::kArrival, 'G'});
    tracker_.PumpEvents();
    EXPECT_EQ(clock_.Sleeps(), std::vector<std::chrono::milliseconds>(4, 500ms));
    EXPECT_EQ(tracker_.GetActiveSerial(), "");
}

TEST_F(TrackerTest, SelectByIdsTakesTheSerialWithoutRegardToCase)
{
    devices_.AddAdapter("SER1", 'G', 'H');
    devices_.AddAdapter("SER2", 'J', 'K');
    ASSERT_TRUE(tracker_.Rescan());
    // The disk LUN is one volume without partitions, lettered J: the selection takes it.
    EXPECT_TRUE(tracker_.SelectByIds(0x5C2E, 0x6000, "ser2"));
    EXPECT_EQ(tracker_.GetActiveSerial(), "SER2");
    EXPECT_EQ(Letters(tracker_), "JK");
    EXPECT_FALSE(tracker_.SelectByIds(0x5C2E, 0x6000, "SER3"));
    EXPECT_EQ(tracker_.GetActiveSerial(), "");
}

TEST_F(TrackerTest, ReleaseNeverGoesBelowZero)
{
    EXPECT_EQ(tracker_.Release(), 0);
    tracker_.Acquire();
    tracker_.Acquire();
    EXPECT_EQ(tracker_.Release(), 1);
    EXPECT_EQ(tracker_.Release(), 0);
    EXPECT_EQ(tracker_.Release(), 0);
}

}  // namespace
