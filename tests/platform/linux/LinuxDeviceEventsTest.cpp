/*
 * Tests how LinuxDeviceEvents turns changes of the block devices into arrivals and removals of
 * lettered volumes. A scripted flag says whether something changed, and a scripted topology
 * supplies the volumes. Drain is expected to take a new snapshot after a change and report how it
 * differs from the last one it got. A failed snapshot has to leave the change pending for the next
 * Drain.
 */
#include "platform/linux/LinuxDeviceEvents.h"

#include <gtest/gtest.h>

#include "platform/WinError.h"

namespace {

using namespace platform;
using Kind = DeviceEvent::Kind;

class ScriptedChanges : public BlockChanges {
public:
    explicit ScriptedChanges(bool& changed) : changed_(changed) {}
    // Reads the flag and clears it in one step, so a change is signalled once. The flag belongs to
    // the fixture, where tests raise it again.
    bool Take() override { return std::exchange(changed_, false); }

private:
    bool& changed_;
};

class ScriptedTopology : public UsbTopology {
public:
    int Snapshot(Topology& out) override
    {
        ++snapshots;
        // Filled in even when failing, so using the result without checking the code would show up
        // as wrong events.
        out = now;
        return failing ? kErrorAccessDenied : kErrorSuccess;
    }
    int GetStringDescriptor(const std::string&, std::uint8_t, std::string&) override { return 0; }
    int ModeSwitchKnock(const std::string&, const std::vector<std::uint8_t>&) override { return 0; }
    int Reenumerate(const std::string&) override { return 0; }

    // Replaces the volumes but leaves the rest of the topology alone. It does not raise the change
    // flag; a test does that itself.
    void Set(std::vector<std::tuple<char, std::string, std::string>> volumes)
    {
        now.volumes.clear();
        for (const auto& [letter, lun, node] : volumes) {
            Volume v;
            v.letter = letter;
            v.lunId = lun;
            v.node = node;
            now.volumes.push_back(v);
        }
    }

    Topology now;
    int snapshots = 0;
    bool failing = false;
};

// Reduces events to kind and letter, in their order, so they can be compared with a plain list.
std::vector<std::pair<Kind, char>> Flat(const std::vector<DeviceEvent>& events)
{
    std::vector<std::pair<Kind, char>> out;
    for (const DeviceEvent& e : events) out.emplace_back(e.kind, e.letter);
    return out;
}

class LinuxDeviceEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The second volume has no letter. It disappears in the first test without a removal being
        // reported.
        topology_.Set({{'D', "6:0:0:0", "/dev/sr0"}, {'\0', "6:0:0:1", "/dev/sdb"}});
        events_ = std::make_unique<LinuxDeviceEvents>(std::make_unique<ScriptedChanges>(changed_), topology_);
    }

    // Declared before events_, whose ScriptedChanges refers to it, so it outlives that reference.
    bool changed_ = true;  // events from before the first call are not reported
    ScriptedTopology topology_;
    std::unique_ptr<LinuxDeviceEvents> events_;
};

TEST_F(LinuxDeviceEventsTest, ReportsLetteredVolumesThatCameAndWent)
{
    EXPECT_TRUE(events_->Drain().empty());
    topology_.Set({{'D', "6:0:0:0", "/dev/sr0"}, {'E', "7:0:0:0", "/dev/sdc1"}, {'F', "7:0:0:0", "/dev/sdc2"}});
    changed_ = true;
    EXPECT_EQ(Flat(events_->Drain()),
              (std::vector<std::pair<Kind, char>>{{Kind::kArrival, 'E'}, {Kind::kArrival, 'F'}}));

    // Unplugged and plugged again between two drains: the same letter on a new LUN.
    topology_.Set({{'D', "6:0:0:0", "/dev/sr0"}, {'E', "8:0:0:0", "/dev/sdc1"}});
    // Letter E and its node are unchanged, and just the LUN goes from 7:0:0:0 to 8:0:0:0. That has
    // to count as a removal and an arrival, with the removals first.
    changed_ = true;
    EXPECT_EQ(Flat(events_->Drain()), (std::vector<std::pair<Kind, char>>{
                                          {Kind::kRemoval, 'E'}, {Kind::kRemoval, 'F'}, {Kind::kArrival, 'E'}}));
}

TEST_F(LinuxDeviceEventsTest, LooksAgainOnlyAfterAChangeAndRetriesAFailedLook)
{
    // Taken after SetUp, so the look made for the flag's initial true must already be done by
    // then.
    const int before = topology_.snapshots;
    EXPECT_TRUE(events_->Drain().empty());
    EXPECT_EQ(topology_.snapshots, before) << "nothing changed: no rescan";

    topology_.Set({});
    topology_.failing = true;
    changed_ = true;
    EXPECT_TRUE(events_->Drain().empty());
    topology_.failing = false;
    // The flag is not raised again before this call, so the retry has to come from remembering the
    // failed look.
    EXPECT_EQ(Flat(events_->Drain()), (std::vector<std::pair<Kind, char>>{{Kind::kRemoval, 'D'}}))
        << "the change is not lost while no snapshot could be taken";
}

}  // namespace
