// Each fault hook and the code the host sees for it.
#include "platform/WinError.h"
#include "tests/emulator/EmulatorFixture.h"

namespace emutest {
namespace {

using platform::DataDirection;
using ScsiFaults = EmulatorFixture;

// Arms faults on emulated drives, sends SCSI, HID, volume and USB requests through the platform
// layer and compares the code, sense bytes or data that come back. A fault is armed before the
// request it should hit and is used up by it unless its count says otherwise, so many checks
// repeat the request to see the drive answer normally again. The SCSI tests address a LUN through
// a target string, while the HID tests share one open device whose firmware echoes reports. In
// both, a code of 0 is success, and for SCSI -2 means that sense data came with the answer.
TEST_F(ScsiFaults, EachKindGivesItsCode)
{
    // A senseKey of 0 marks a case that fails with a platform code alone, so its sense bytes are
    // not looked at.
    struct Case {
        Fault fault;
        int code;
        std::uint8_t senseKey, asc;
    } cases[] = {
        {{k5104, "scsi:28", "busy"}, platform::kErrorGenFailure, 0, 0},
        {{k5104, "scsi:28", "timeout"}, platform::kErrorSemTimeout, 0, 0},
        {Fault(k5104, "scsi", "check-condition").Sense(3, 0x11), -2, 3, 0x11},
        {{k5104, "scsi:2800", "never-ready"}, -2, 2, 0x04},
    };
    // The cases share one target, so a fault that outlived its own read would spoil the next case.
    const std::string disk = Target(k5104, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.kind);
        ASSERT_TRUE(emu_->Arm(c.fault)) << emu_->LastError();
        std::vector<std::uint8_t> data(512);
        const auto r = In(disk, Rw10(0x28, 0, 1), data);
        EXPECT_EQ(r.Code(), c.code);
        // In fixed-format sense data the key is the low half of byte 2 and the additional code is
        // byte 12. The length check comes first because those bytes mean nothing in a shorter
        // answer. Sense(3, 0x11) thus has to show up as 3 in byte 2 and 0x11 in byte 12.
        if (c.senseKey != 0) {
            ASSERT_GE(r.senseLength, 14u);
            EXPECT_EQ(r.sense[2] & 0x0F, c.senseKey);
            EXPECT_EQ(r.sense[12], c.asc);
        }
        // This holds for never-ready too: armed with the default count it goes away after one
        // command, while a count of 0 makes it last.
        EXPECT_EQ(In(disk, Rw10(0x28, 0, 1), data).Code(), 0) << "a count of 1 hits once";
    }
}

// A selector with an opcode hits that opcode only, on whichever LUN it arrives, and a bare "scsi"
// hits INQUIRY as well. A count of 2 is shared by the drive's LUNs: the read on LUN 5 takes the
// first hit, the read on LUN 0 the second, and the third read succeeds.
TEST_F(ScsiFaults, SelectorsAndCountsPickTheCommandsHit)
{
    const std::string disk = Target(k3100, 0);
    ASSERT_TRUE(emu_->Arm({k3100, "scsi:28", "busy", 2}));
    // A count of 0 never runs out. This fault stays armed beside the one on the other drive, and
    // neither affects the other.
    ASSERT_TRUE(emu_->Arm({k3111, "scsi", "busy", 0}));
    std::vector<std::uint8_t> data(512);
    EXPECT_EQ(In(disk, Inquiry(36), data).Code(), 0) << "not a READ(10)";
    EXPECT_EQ(In(Target(k3100, 5), Rw10(0x28, 0, 1), data).Code(), platform::kErrorGenFailure) << "any LUN of the drive";
    EXPECT_EQ(In(disk, Rw10(0x28, 0, 1), data).Code(), platform::kErrorGenFailure);
    EXPECT_EQ(In(disk, Rw10(0x28, 0, 1), data).Code(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(In(Target(k3111, 0), Inquiry(36), data).Code(), platform::kErrorGenFailure);
    // Clearing by serial is the way to end a fault whose count is 0.
    ASSERT_TRUE(emu_->ClearFaults(k3111));
    EXPECT_EQ(In(Target(k3111, 0), Inquiry(36), data).Code(), 0);
    // Arm refuses a selector whose opcode is not hexadecimal, and a serial that no drive has.
    EXPECT_FALSE(emu_->Arm({k3111, "scsi:zz", "busy"}));
    EXPECT_FALSE(emu_->Arm({"NOBODY", "scsi", "busy"}));
}

TEST_F(ScsiFaults, AfterLetsMatchingCommandsPassFirst)
{
    const std::string disk = Target(k3100, 0);
    ASSERT_TRUE(emu_->Arm(Fault(k3100, "scsi:2a", "busy", 2).After(2)));
    std::vector<std::uint8_t> data(512);
    const std::vector<std::uint8_t> sector(512, 0x5A);
    // Were this read counted, only one more write would pass and the second one below would
    // already fail.
    EXPECT_EQ(In(disk, Rw10(0x28, 0, 1), data).Code(), 0) << "a read is not counted";
    // Writes 1 and 2 pass, 3 and 4 are hit, 5 passes.
    const int expected[] = {0, 0, platform::kErrorGenFailure, platform::kErrorGenFailure, 0};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(Out(disk, Rw10(0x2A, static_cast<std::uint32_t>(i), 1), sector).Code(), expected[i]) << "write " << i + 1;
    }
}

// A lost answer is a command the drive carried out; a time-out one it never saw.
TEST_F(ScsiFaults, ALostAnswerIsCarriedOutATimeOutIsNot)
{
    const std::string disk = Target(k3100, 0);
    // `fill` is what the host writes and `stored` what the block must hold afterwards. The 0x00
    // relies on blocks 8 and 9 reading as zeros before the test writes to them.
    const struct {
        const char* kind;
        std::uint8_t fill, stored;
    } cases[] = {{"timeout", 0x11, 0x00}, {"lose-answer", 0x22, 0x22}};
    // Each case writes its own block, 8 and then 9, so neither result depends on what the other
    // left behind.
    std::uint32_t lba = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(emu_->Arm({k3100, "scsi:2a", c.kind}));
        // Both kinds give the host the same code, so only reading the block back tells them apart.
        EXPECT_EQ(Out(disk, Rw10(0x2A, lba, 1), std::vector<std::uint8_t>(512, c.fill)).Code(), platform::kErrorSemTimeout);
        // The 0xEE filling matches neither expected value, so a read that succeeded without
        // filling the buffer would be noticed.
        std::vector<std::uint8_t> data(512, 0xEE);
        ASSERT_EQ(In(disk, Rw10(0x28, lba, 1), data).Code(), 0);
        EXPECT_EQ(data, std::vector<std::uint8_t>(512, c.stored));
        ++lba;
    }
}

// "cmd" counts each command of the drive, as its state's "commands" does.
TEST_F(ScsiFaults, TheCommandSelectorCountsWhatTheStateCounts)
{
    // The counter is compared with its value at the start, so commands sent before the test do not
    // matter.
    const auto commands = [&] { return emu_->State(k3100)["commands"].get<unsigned>(); };
    const unsigned start = commands();
    // Commands 1 and 2 pass, 3 is hit and 4 passes. The final count is start + 4, so a command
    // that a fault refuses is counted as well.
    ASSERT_TRUE(emu_->Arm(Fault(k3100, "cmd", "busy").After(2)));
    // The read from LUN 5 has to succeed here, so the buffer holds 2048 bytes instead of the 512
    // used for LUN 0.
    std::vector<std::uint8_t> data(2048);
    EXPECT_EQ(In(Target(k3100, 0), Inquiry(36), data).Code(), 0);
    EXPECT_EQ(In(Target(k3100, 5), Rw10(0x28, 0, 1), data).Code(), 0) << "any LUN, any opcode";
    EXPECT_EQ(In(Target(k3100, 0), Inquiry(36), data).Code(), platform::kErrorGenFailure);
    EXPECT_EQ(In(Target(k3100, 0), Inquiry(36), data).Code(), 0);
    EXPECT_EQ(commands(), start + 4);
}

// Although the selector covers all SCSI commands, never-ready lets INQUIRY and REQUEST SENSE
// through, so a host can still identify the drive and ask why it is not ready. TEST UNIT READY and
// READ(10) fail with sense 2/04/01 for as long as the fault is armed.
TEST_F(ScsiFaults, ADriveThatNeverBecomesReadyStillIdentifiesItself)
{
    ASSERT_TRUE(emu_->Arm({k6000, "scsi", "never-ready", 0}));
    const std::string disk = Target(k6000, 0);
    std::vector<std::uint8_t> none, data(512);
    for (int i = 0; i < 3; ++i) {
        const auto r = Send(disk, kTestUnitReady, DataDirection::kNone, none);
        ASSERT_EQ(r.Code(), -2);
        EXPECT_EQ(r.sense[2] & 0x0F, 2) << "NOT READY";
        EXPECT_EQ(r.sense[12], 0x04);
        EXPECT_EQ(r.sense[13], 0x01) << "becoming ready";
    }
    EXPECT_EQ(In(disk, Rw10(0x28, 0, 1), data).Code(), -2);
    EXPECT_EQ(In(disk, Inquiry(36), data).Code(), 0);
    // Here the sense data is the command's own payload, not an attachment to a failure, so the
    // command returns 0 while byte 2 still says not ready.
    std::vector<std::uint8_t> sense(18);
    ASSERT_EQ(In(disk, kRequestSense, sense).Code(), 0);
    EXPECT_EQ(sense[2] & 0x0F, 2);
    ASSERT_TRUE(emu_->ClearFaults());
    EXPECT_EQ(Send(disk, kTestUnitReady, DataDirection::kNone, none).Code(), 0);
}

// The fault takes the drive away while the write is under way. The write fails as not connected,
// and the drive is missing from the next topology snapshot until it is plugged in again.
TEST_F(ScsiFaults, UnplugInMidCommandLeavesTheDriveGone)
{
    auto& events = devices_->Events();
    const std::string disk = Target(k3111, 0);
    ASSERT_TRUE(emu_->Arm({k3111, "scsi:2a", "unplug"}));
    const auto r = Out(disk, Rw10(0x2A, 5, 1), std::vector<std::uint8_t>(512, 0x5A));
    EXPECT_EQ(r.Code(), platform::kErrorDeviceNotConnected);
    EXPECT_EQ(events.Drain().size(), 2u);
    EXPECT_FALSE(FindDevice(Snapshot(), k3111));
    // The target string taken before the unplug is used again afterwards, so it must still name
    // the drive once that is back.
    ASSERT_TRUE(emu_->Plug(k3111));
    std::vector<std::uint8_t> back(512);
    ASSERT_EQ(In(disk, Rw10(0x28, 5, 1), back).Code(), 0);
    EXPECT_EQ(back, std::vector<std::uint8_t>(512, 0)) << "the interrupted write wrote nothing";
}

// Keeps one echo device open for each test. A written report is queued by the firmware and comes
// back with the next read, so a tag byte is enough to tell which report arrived, if one did.
class HidFaults : public EmulatorFixture {
protected:
    // The assertions matter beyond their message: after a fatal failure in SetUp, GoogleTest skips
    // the test body, so the tests can use device_ without checking it.
    void SetUp() override
    {
        StartOn(EmulatorProcess::Options::WithBank(EchoBank()));
        const platform::Topology t = Snapshot();
        const auto* hid = FindHid(t, "ECHO0001");
        ASSERT_TRUE(hid);
        // `hid` comes from the local snapshot, so the node is copied to outlive it.
        node_ = hid->node;
        int error = 0;
        device_ = devices_->Hid().Open(node_, &error);
        ASSERT_TRUE(device_) << error;
    }
    // The count stays at its default, so each call covers one request. `length` has a meaning for
    // the "short" kind only.
    bool Arm(const char* selector, const char* kind, unsigned length = 0)
    {
        return emu_->Arm(Fault("ECHO0001", selector, kind).Length(length));
    }
    int Write(std::uint8_t tag)
    {
        // Byte 0 is the report ID, here 0, and the other 64 bytes carry the tag.
        std::vector<std::uint8_t> report(65, tag);
        report[0] = 0;
        std::size_t written = 0;
        return device_->Write(report, written);
    }
    // The code of one read, and the report's tag and length.
    int Read(std::uint8_t* tag = nullptr, std::size_t* length = nullptr)
    {
        std::vector<std::uint8_t> report(65);
        std::size_t read = 0;
        // The long limit costs no time on an empty queue, because the emulator reports the
        // time-out at once. The tag is taken from byte 1, behind the report ID, and is 0 if the
        // read left the buffer untouched.
        const int code = device_->Read(report, std::chrono::milliseconds(30000), read);
        if (tag) *tag = report[1];
        if (length) *length = read;
        return code;
    }

    std::string node_;
    std::unique_ptr<platform::HidDevice> device_;
};

TEST_F(HidFaults, ReportsComeBackWithoutAFault)
{
    EXPECT_EQ(Read(), platform::kErrorSemTimeout) << "nothing queued: a time-out at once";
    ASSERT_EQ(Write(0x11), 0);
    std::uint8_t tag = 0;
    std::size_t length = 0;
    ASSERT_EQ(Read(&tag, &length), 0);
    EXPECT_EQ(tag, 0x11);
    EXPECT_EQ(length, 65u);
    // Report ID 7 and 32 bytes of data. The ID must also be set in `got`, since it tells
    // GetFeature which report to fetch.
    std::vector<std::uint8_t> feature(33, 0x44), got(33, 0);
    feature[0] = got[0] = 7;
    ASSERT_EQ(device_->SetFeature(feature), 0);
    ASSERT_EQ(device_->GetFeature(got), 0);
    EXPECT_EQ(got, feature);
    // The string arrives as UTF-16LE, two bytes a character, so byte 12 begins the seventh.
    // Filling with 0xFF first shows that the zero there was written and not left over.
    std::vector<std::uint8_t> text(60, 0xFF);
    ASSERT_EQ(device_->GetIndexedString(4, text), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(text.begin(), text.begin() + 6), (std::vector<std::uint8_t>{'e', 0, 'c', 0, 'h', 0}));
    EXPECT_EQ(text[12], 0) << "ended with a zero";
    ASSERT_EQ(Write(0x12), 0);
    device_->DrainInput();
    EXPECT_EQ(Read(), platform::kErrorSemTimeout);
}

TEST_F(HidFaults, DroppedLateAndShortReports)
{
    std::uint8_t tag = 0;
    std::size_t length = 0;
    // The fault is used up by the first read, so the second time-out can only mean that the report
    // is gone. With "late" the same second read finds it.
    ASSERT_TRUE(Arm("hid:read", "drop"));
    ASSERT_EQ(Write(0x21), 0);
    EXPECT_EQ(Read(), platform::kErrorSemTimeout);
    EXPECT_EQ(Read(), platform::kErrorSemTimeout) << "the dropped report is lost";

    ASSERT_TRUE(Arm("hid:read", "late"));
    ASSERT_EQ(Write(0x22), 0);
    EXPECT_EQ(Read(), platform::kErrorSemTimeout);
    ASSERT_EQ(Read(&tag), 0) << "the late report comes with the next read";
    EXPECT_EQ(tag, 0x22);

    // The 9 bytes include the report ID, so the tag in byte 1 survives the cut.
    ASSERT_TRUE(Arm("hid:read", "short", 9));
    ASSERT_EQ(Write(0x23), 0);
    ASSERT_EQ(Read(&tag, &length), 0);
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(tag, 0x23);

    ASSERT_TRUE(Arm("hid:write", "drop"));
    EXPECT_EQ(Write(0x24), 0) << "taken";
    EXPECT_EQ(Read(), platform::kErrorSemTimeout) << "but it never reached the firmware";

    // A lost answer loses what that report made the firmware queue, no more.
    ASSERT_TRUE(Arm("hid:write", "lose-answer"));
    EXPECT_EQ(Write(0x25), 0);
    EXPECT_EQ(Read(), platform::kErrorSemTimeout);
    // Getting 0x26 and not 0x25 shows that the echo of the earlier report was discarded, not just
    // delayed.
    ASSERT_EQ(Write(0x26), 0);
    ASSERT_EQ(Read(&tag), 0);
    EXPECT_EQ(tag, 0x26);
}

TEST_F(HidFaults, CommonKindsOnEveryHidOperation)
{
    const struct {
        const char* selector;
        const char* kind;
        int code;
    } cases[] = {
        {"hid:write", "busy", platform::kErrorGenFailure},
        {"hid:write", "timeout", platform::kErrorSemTimeout},
        {"hid:read", "busy", platform::kErrorGenFailure},
        {"hid:set-feature", "timeout", platform::kErrorSemTimeout},
        {"hid:get-feature", "busy", platform::kErrorGenFailure},
        {"hid:string", "timeout", platform::kErrorSemTimeout},
    };
    std::vector<std::uint8_t> feature(33, 1), text(20);
    feature[0] = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " " + c.kind);
        ASSERT_TRUE(Arm(c.selector, c.kind));
        // The selector is a plain char pointer, so it becomes a string to compare text and not
        // addresses.
        const std::string s = c.selector;
        // The last branch takes whatever the others do not match. A new selector in the table
        // needs its own branch here, or it would end up reading a string.
        const int code = s == "hid:write"         ? Write(1)
                         : s == "hid:read"        ? Read()
                         : s == "hid:set-feature" ? device_->SetFeature(feature)
                         : s == "hid:get-feature" ? device_->GetFeature(feature)
                                                  : device_->GetIndexedString(1, text);
        EXPECT_EQ(code, c.code);
    }
    // Opening has no return code: it gives a null handle and puts the code in `error`, so it
    // cannot share the table.
    ASSERT_TRUE(Arm("hid:open", "busy"));
    int error = 0;
    EXPECT_FALSE(devices_->Hid().Open(node_, &error));
    EXPECT_EQ(error, platform::kErrorGenFailure);

    // This comes last because the device stays gone: the read that follows has no fault armed and
    // still reports it as not connected.
    ASSERT_TRUE(Arm("hid:write", "unplug"));
    EXPECT_EQ(Write(1), platform::kErrorDeviceNotConnected);
    EXPECT_EQ(Read(), platform::kErrorDeviceNotConnected);
}

// Each fault is followed by the same request again, where it can be repeated cheaply, to show that
// the refusal was for one call. Dismount goes through the held lock, while RereadPartitions takes
// the block node itself.
TEST_F(HidFaults, VolumeAndUsbRequestsHaveHooksToo)
{
    const platform::Topology t = Snapshot();
    const auto* lun = FindLun(t, "ECHO0001", 0);
    ASSERT_TRUE(lun);
    int error = 0;
    auto lock = devices_->VolumeControl().Lock(lun->blockNode, &error);
    ASSERT_TRUE(lock) << error;
    ASSERT_TRUE(Arm("volume:dismount", "busy"));
    EXPECT_EQ(lock->Dismount(), platform::kErrorGenFailure) << "in use: refused";
    EXPECT_EQ(lock->Dismount(), 0);
    ASSERT_TRUE(Arm("volume:reread", "timeout"));
    EXPECT_EQ(devices_->VolumeControl().RereadPartitions(lun->blockNode), platform::kErrorSemTimeout);
    EXPECT_EQ(devices_->VolumeControl().RereadPartitions(lun->blockNode), 0);
    ASSERT_TRUE(Arm("usb:string", "timeout"));
    std::string text;
    EXPECT_EQ(devices_->Topology().GetStringDescriptor(FindDevice(t, "ECHO0001")->id, 3, text),
              platform::kErrorSemTimeout);
}

}  // namespace
}  // namespace emutest
