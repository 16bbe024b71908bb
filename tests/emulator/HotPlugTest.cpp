// Unplug, plug and re-enumeration: device events, the enumeration, and what becomes of
// handles and targets of a drive that left.
#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/WinError.h"
#include "platform/emulated/EmulatorConnection.h"
#include "platform/emulated/SharedCounter.h"
#include "platform/emulated/WireFields.h"
#include "platform/emulated/WireFrames.h"
#include "tests/emulator/EmulatorFixture.h"

namespace emutest {
namespace {

using platform::DeviceEvent;
using platform::emulated::UniqueFd;
using HotPlug = EmulatorFixture;

// A failed connection is reported but does not stop the caller, which then gets an empty
// descriptor. When counter is given, it receives the descriptor that SharedCounter::Map takes.
UniqueFd Subscribe(const EmulatorProcess& emulator, UniqueFd* counter = nullptr)
{
    std::string error;
    UniqueFd fd = platform::emulated::ConnectEmulator(emulator.Socket(), "events", &error, counter);
    EXPECT_TRUE(fd) << error;
    return fd;
}

// The letters of the events queued on a raw subscription, read until none is left, and
// "(closed)" when the emulator closed it.
std::string QueuedEventLetters(int fd)
{
    std::string letters;
    for (;;) {
        char byte = 0;
        // The peek leaves the byte in the socket, so ReadFrame still finds a whole frame, and
        // MSG_DONTWAIT makes an idle socket return -1 instead of blocking the test. A result of 0
        // means the other end closed.
        const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0) return letters;
        // ReadFrame is skipped when the peek found the end of the stream. That case and a frame
        // that cannot be read both leave event empty and end in "(closed)".
        const auto event = n == 1 ? platform::emulated::ReadFrame(fd) : std::nullopt;
        if (!event) return letters + "(closed)";
        letters += platform::emulated::TextField(*event, "letter", 1).value_or("?");
    }
}

// Keeps the order of the events, so a comparison with a literal list checks their sequence as well
// as their content.
std::vector<std::pair<DeviceEvent::Kind, char>> Pairs(const std::vector<DeviceEvent>& events)
{
    std::vector<std::pair<DeviceEvent::Kind, char>> out;
    for (const auto& e : events) out.emplace_back(e.kind, e.letter);
    return out;
}

TEST_F(HotPlug, UnplugAndPlugSendEventsAndChangeTheEnumeration)
{
    using K = DeviceEvent::Kind;
    auto& events = devices_->Events();
    // The queue must be empty at the start, or the exact lists compared below would contain events
    // from before the unplug.
    EXPECT_TRUE(events.Drain().empty());
    const std::string target = Target(k6000, 0);
    const platform::Topology before = Snapshot();
    const auto* hid = FindHid(before, k6000);
    ASSERT_TRUE(hid);
    int error = 0;
    // This handle stays open across the unplug and the plug, to be compared later with one opened
    // afresh on the same node.
    auto handle = devices_->Hid().Open(hid->node, &error);
    ASSERT_TRUE(handle) << error;

    ASSERT_TRUE(emu_->Unplug(k6000));
    EXPECT_EQ(Pairs(events.Drain()), (std::vector<std::pair<K, char>>{{K::kRemoval, 'M'}, {K::kRemoval, 'N'}}));
    EXPECT_TRUE(events.Drain().empty()) << "each event once";
    platform::Topology t = Snapshot();
    EXPECT_FALSE(FindDevice(t, k6000));
    // Four devices remain: just the unplugged drive leaves the enumeration, and its neighbours
    // stay.
    EXPECT_EQ(t.devices.size(), 4u);
    EXPECT_FALSE(devices_->Letters().Resolve('M'));
    std::vector<std::uint8_t> data(36);
    // The error depends on what the caller holds. A target or handle obtained earlier reports that
    // the device is not connected, while a new Open on the old node reports that the file is not
    // found.
    EXPECT_EQ(In(target, Inquiry(36), data).Code(), platform::kErrorDeviceNotConnected);
    std::vector<std::uint8_t> report(65);
    std::size_t read = 0;
    EXPECT_EQ(handle->Read(report, std::chrono::milliseconds(100), read), platform::kErrorDeviceNotConnected);
    EXPECT_FALSE(devices_->Hid().Open(hid->node, &error));
    EXPECT_EQ(error, platform::kErrorFileNotFound);

    ASSERT_TRUE(emu_->Plug(k6000));
    EXPECT_EQ(Pairs(events.Drain()), (std::vector<std::pair<K, char>>{{K::kArrival, 'M'}, {K::kArrival, 'N'}}));
    t = Snapshot();
    EXPECT_TRUE(FindDevice(t, k6000));
    // The target string taken before the unplug works again once the drive is back, unlike the HID
    // handle, which has to be opened anew.
    EXPECT_EQ(In(target, Inquiry(36), data).Code(), 0);
    EXPECT_EQ(handle->Read(report, std::chrono::milliseconds(100), read), platform::kErrorDeviceNotConnected)
        << "a handle from before the unplug stays gone";
    EXPECT_TRUE(devices_->Hid().Open(hid->node, &error));
    // Plug succeeds on a drive that is already there but must queue no event, whereas Unplug of an
    // unknown serial fails.
    EXPECT_TRUE(emu_->Plug(k6000)) << "plugging a plugged drive changes nothing";
    EXPECT_TRUE(events.Drain().empty());
    EXPECT_FALSE(emu_->Unplug("NO-SUCH-SERIAL"));
}

TEST_F(HotPlug, ReenumerationLeavesAndComesBack)
{
    using K = DeviceEvent::Kind;
    auto& events = devices_->Events();
    const platform::Topology t = Snapshot();
    const auto* d = FindDevice(t, k6000);
    ASSERT_TRUE(d);
    // One call yields four events: both letters are removed before either arrives again. The drive
    // is back in the next snapshot without a separate Plug.
    ASSERT_EQ(devices_->Topology().Reenumerate(d->id), 0);
    EXPECT_EQ(Pairs(events.Drain()), (std::vector<std::pair<K, char>>{
                                         {K::kRemoval, 'M'}, {K::kRemoval, 'N'}, {K::kArrival, 'M'}, {K::kArrival, 'N'}}));
    EXPECT_TRUE(FindDevice(Snapshot(), k6000));
}

// The requests of the devices connections while a capture ran, by op.
std::map<std::string, int> CapturedOps(const std::filesystem::path& file)
{
    // The file is read whole, then taken apart frame by frame. A request without an op would be
    // counted under the empty string, so it would still upset the exact comparisons of the
    // callers.
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::map<std::string, int> ops;
    // TakeFrame also returns nothing when it stops, so this flag tells damaged data from the plain
    // end. Bytes left over without the flag would mean a frame cut short.
    bool bad = false;
    while (const auto m = platform::emulated::TakeFrame(bytes, &bad)) ++ops[m->value("op", "")];
    EXPECT_FALSE(bad);
    EXPECT_TRUE(bytes.empty()) << "the capture ends on a whole frame";
    return ops;
}

// Letter look-ups keep the last snapshot until a plug event comes: a drive that leaves
// takes its letters along at once, and one that comes back brings them. A letter's
// pass-through target alone is looked up the same way.
TEST_F(HotPlug, LetterLookUpsAskForASnapshotOnlyAfterAPlugEvent)
{
    const auto capture = emu_->Folder() / "capture.bin";
    // With a file the op starts a capture; the same op without one, further down, ends it before
    // the file is read. The default of -1 makes a reply that has no code fail too.
    ASSERT_EQ(emu_->Control({{"op", "capture"}, {"file", capture.string()}}).value("code", -1), 0);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(devices_->Letters().Resolve('M'));
    std::vector<std::uint8_t> data(36);
    const auto lun = devices_->Letters().Resolve('n');
    ASSERT_TRUE(lun);
    // Resolving and asking for the pass-through target must agree on the node, and the letter may
    // be given in either case.
    EXPECT_EQ(devices_->Letters().PassThroughTarget('N'), lun->lun.sgNode);
    EXPECT_EQ(In(lun->lun.sgNode, Inquiry(36), data).Code(), 0);
    ASSERT_EQ(emu_->Control({{"op", "capture"}}).value("code", -1), 0);
    // Six Resolve calls and one PassThroughTarget call cost a single snapshot, and the one INQUIRY
    // is the scsi request. The maps are compared whole, so a request with any other op would fail
    // here as well.
    EXPECT_EQ(CapturedOps(capture), (std::map<std::string, int>{{"scsi", 1}, {"snapshot", 1}}));

    ASSERT_TRUE(emu_->Unplug(k6000));
    // PassThroughTarget comes first after the unplug, and again after the plug, so it has to
    // notice the event itself; a Resolve ahead of it could have refreshed the shared snapshot on
    // its behalf.
    EXPECT_FALSE(devices_->Letters().PassThroughTarget('M'));
    EXPECT_FALSE(devices_->Letters().Resolve('M'));
    EXPECT_FALSE(devices_->Letters().Resolve('N'));
    ASSERT_TRUE(emu_->Plug(k6000));
    const auto back = devices_->Letters().PassThroughTarget('m');
    ASSERT_TRUE(back);
    // Resolve supplies the SCSI type that Target needs to find the same unit, so the two look-ups
    // are checked against each other and against the enumeration.
    EXPECT_EQ(*back, Target(k6000, devices_->Letters().Resolve('M')->lun.scsiType));
    EXPECT_FALSE(devices_->Letters().PassThroughTarget('@')) << "no letter";
}

// Letter snapshots share that snapshot with the look-ups: a drive that leaves takes its
// volumes along at once, and one that comes back brings them.
TEST_F(HotPlug, LetterSnapshotsShareTheLookUpsSnapshotUntilAPlugEvent)
{
    // A missing letter is not an error: LetterSnapshot must return 0 in either case, and the
    // result tells just whether a volume carries the letter.
    const auto lettered = [&](char letter) {
        platform::Topology t;
        EXPECT_EQ(devices_->Topology().LetterSnapshot(t), 0);
        return std::any_of(t.volumes.begin(), t.volumes.end(), [&](const platform::Volume& v) { return v.letter == letter; });
    };
    const auto capture = emu_->Folder() / "capture.bin";
    ASSERT_EQ(emu_->Control({{"op", "capture"}, {"file", capture.string()}}).value("code", -1), 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(lettered('M'));
    ASSERT_TRUE(devices_->Letters().Resolve('N'));
    ASSERT_TRUE(lettered('N'));
    ASSERT_EQ(emu_->Control({{"op", "capture"}}).value("code", -1), 0);
    // Four letter snapshots and one Resolve between them make one request. Were the two caches
    // separate, the count would be two.
    EXPECT_EQ(CapturedOps(capture), (std::map<std::string, int>{{"snapshot", 1}}));

    ASSERT_TRUE(emu_->Unplug(k6000));
    // The first question after the unplug is a letter snapshot, so LetterSnapshot has to see the
    // plug event without help from a Resolve.
    EXPECT_FALSE(lettered('M'));
    EXPECT_FALSE(lettered('N'));
    ASSERT_TRUE(emu_->Plug(k6000));
    EXPECT_TRUE(lettered('M'));
    EXPECT_TRUE(lettered('N'));
}

// Whichever subscribers leave, and in whatever order, the rest keep getting every event,
// one that sends stray bytes among them; a devices connection that takes a number a leaver
// freed in the emulator gets only its own replies.
TEST_F(HotPlug, SubscribersThatLeaveAreDroppedAndTheOthersKeepTheirEvents)
{
    std::vector<UniqueFd> subscribers;
    for (int i = 0; i < 5; ++i) subscribers.push_back(Subscribe(*emu_));
    // The first, a middle and the last subscriber leave, so dropping them must not skip or
    // misplace the two between them, numbers 1 and 3.
    subscribers[0].Reset();
    subscribers[2].Reset();
    subscribers[4].Reset();
    // Subscriber 3 sends a byte that is no frame and must still receive both rounds of events.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a signal that would end the
    // test program.
    ASSERT_EQ(::send(subscribers[3].Get(), "x", 1, MSG_NOSIGNAL), 1);
    std::string error;
    // Opened after the three have left, so that it can be given a number one of them freed.
    const auto connection = platform::emulated::EmulatorConnection::Open(emu_->Socket(), &error);
    ASSERT_TRUE(connection) << error;

    ASSERT_TRUE(emu_->Unplug(k6000));
    EXPECT_EQ(platform::emulated::CodeOf(connection->Call({{"op", "snapshot"}})), 0);
    // QueuedEventLetters does not wait, so the events must have reached the sockets by now. The
    // missing "(closed)" also proves that the subscription is still open.
    EXPECT_EQ(QueuedEventLetters(subscribers[1].Get()), "MN");
    EXPECT_EQ(QueuedEventLetters(subscribers[3].Get()), "MN");
    // A further subscriber leaves between two plug events, this time after having received some,
    // and number 3 alone is left to get the arrivals.
    subscribers[1].Reset();
    ASSERT_TRUE(emu_->Plug(k6000));
    EXPECT_EQ(QueuedEventLetters(subscribers[3].Get()), "MN");
    EXPECT_EQ(platform::emulated::CodeOf(connection->Call({{"op", "snapshot"}})), 0);
}

// An emulator with subscriptions open ends cleanly, each closed and the plug counter moved
// (a subscriber reads its socket only once the counter moved).
TEST_F(HotPlug, AStoppingEmulatorClosesEverySubscriptionAndMovesTheCounter)
{
    UniqueFd file;
    const UniqueFd first = Subscribe(*emu_, &file);
    const UniqueFd second = Subscribe(*emu_);
    // Mapped before the stop, from the descriptor the first subscription filled in, so the value
    // can still be read after the emulator has ended.
    const auto counter = platform::emulated::SharedCounter::Map(file);
    ASSERT_TRUE(counter);
    const std::uint64_t before = counter->Value();

    ASSERT_TRUE(emu_->Stop());
    EXPECT_GT(counter->Value(), before);
    // No letters come before the closing: a stopping emulator does not announce its drives as
    // removed.
    EXPECT_EQ(QueuedEventLetters(first.Get()), "(closed)");
    EXPECT_EQ(QueuedEventLetters(second.Get()), "(closed)");
}

class ModeSwitch : public EmulatorFixture {
protected:
    // Replaces the fixture's own start, so these tests run on the echo bank instead of the default
    // one.
    void SetUp() override { StartOn(EmulatorProcess::Options::WithBank(EchoBank())); }
};

TEST_F(ModeSwitch, KnockReattachesTheDriveInItsOtherModeWhichStillTakesVendorCommands)
{
    auto& events = devices_->Events();
    // The id is copied into a string because the snapshot is a temporary: the device pointer into
    // it is dead once this statement ends.
    const std::string id = FindDevice(Snapshot(), "ECHO0001")->id;
    ASSERT_EQ(devices_->Topology().ModeSwitchKnock(id, {5, 5, 6, 6, 5, 5}), 0);
    EXPECT_EQ(events.Drain().size(), 2u) << "removal and arrival of E";
    const platform::Topology t = Snapshot();
    // The serial stays the same across the mode switch while the product id changes, so the drive
    // is found again by its serial.
    const auto* after = FindDevice(t, "ECHO0001");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->productId, 0xE111);
    int error = 0;
    // The node is looked up in the snapshot taken after the switch, because the drive came back as
    // a newly arrived device.
    EXPECT_TRUE(devices_->Hid().Open(FindHid(t, "ECHO0001")->node, &error)) << error;
    std::vector<std::uint8_t> data(4);
    EXPECT_EQ(In(FindLun(t, "ECHO0001", 0)->sgNode, {0xC1, 0, 0, 0, 0, 0}, data).Code(), -2)
        << "the vendor command reaches the drive, which does not know it";

    // The foreign drive is in the snapshot, so the refusals below are not a failed look-up: both
    // the knock and the re-enumeration are denied on a device that exists.
    const auto* foreign = FindDevice(t, "FOREIGN1");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(devices_->Topology().ModeSwitchKnock(foreign->id, {5, 5}), platform::kErrorAccessDenied);
    EXPECT_EQ(devices_->Topology().Reenumerate(foreign->id), platform::kErrorAccessDenied);
}

}  // namespace
}  // namespace emutest
