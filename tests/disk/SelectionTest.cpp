// Finding, listing and selecting drives through the wrapper, and its fixed answers.
#include <gtest/gtest.h>

#include "tests/disk/LogCapture.h"
#include "tests/disk/WrapperRig.h"

namespace {

using disktest::Outcome;
using disktest::Take;
using disktest::WrapperRig;

// Joins each item's letters into one string per drive, in the order the list gives them. Calling
// it twice matters to the tests below, because the first listing after initialising can show fewer
// letters than the second.
std::vector<std::string> List(disk::DeviceWrapperOvHdd& w)
{
    IDeviceList* list = nullptr;
    EXPECT_EQ(Take(w.GetDeviceList(&list)).code, 0);
    std::vector<std::string> entries;
    // The expectation above records a failure but does not stop the helper, so a null list has to
    // end it here before it is used.
    if (list == nullptr) return entries;
    for (unsigned i = 0; i < list->GetCount(); ++i) {
        std::string letters;
        for (unsigned j = 0; j < list->GetItem(i)->GetLetterCount(); ++j) letters += list->GetItem(i)->GetLetter(j);
        entries.push_back(letters);
    }
    // The entries hold their own copies of the letters, so the list can be released before they
    // are returned.
    list->Release();
    return entries;
}

// Taking the method as a member pointer lets one helper read both mount points. The length goes in
// as the room available and must come back as 3: letter, colon and closing zero. The result is
// built from an explicit count of 2, so a letter that is itself zero is kept.
std::string MountPoint(IDWStatusPtr (disk::DeviceWrapperOvHdd::*slot)(char*, unsigned*), disk::DeviceWrapperOvHdd& w)
{
    char buffer[3] = {'?', '?', '?'};
    unsigned length = 3;
    EXPECT_EQ(Take((w.*slot)(buffer, &length)).code, 0);
    EXPECT_EQ(length, 3u);
    return std::string(buffer, 2);
}

TEST(Selection, TheListShowsTheSecureLetterFirstThenBothLetters)
{
    WrapperRig rig;
    EXPECT_EQ(List(*rig.wrapper), std::vector<std::string>{"G"});
    EXPECT_EQ(List(*rig.wrapper), std::vector<std::string>{"HG"});
    // Either letter selects the drive, but the active letter reported afterwards is the public
    // one, H, even when G was asked for.
    for (const char letter : {'G', 'H'}) {
        EXPECT_EQ(Take(rig.wrapper->SetActiveDevice(letter)).code, 0) << letter;
        EXPECT_EQ(rig.wrapper->GetActiveDriveLetter(), 'H');
    }
    EXPECT_EQ(MountPoint(&disk::DeviceWrapperOvHdd::GetPublicMountPoint, *rig.wrapper), "H:");
    EXPECT_EQ(MountPoint(&disk::DeviceWrapperOvHdd::GetSecurityMountPoint, *rig.wrapper), "G:");
    // An unknown letter, a zero and a lower-case g are all refused, so matching here depends on
    // case. The refused Z also drops the selection the loop above had made, leaving a zero letter.
    for (const char letter : {'Z', '\0', 'g'}) {
        EXPECT_EQ(Take(rig.wrapper->SetActiveDevice(letter)),
                  (Outcome{2, "DWOvHdd: SetActiveDevice: Device with this letter not recognized"}))
            << int(letter);
        EXPECT_EQ(rig.wrapper->GetActiveDriveLetter(), '\0');
    }
}

TEST(Selection, LetterRolesFollowTheDriveTypeNotThePosition)
{
    WrapperRig rig;
    rig.ctx.devices->topology.volumes[0].letter = '\0';  // the disk has no letter, the CD-ROM keeps H
    // This result is dropped on purpose: only the second listing is expected to show every letter.
    List(*rig.wrapper);
    EXPECT_EQ(List(*rig.wrapper), std::vector<std::string>{"H"});
    EXPECT_EQ(MountPoint(&disk::DeviceWrapperOvHdd::GetPublicMountPoint, *rig.wrapper), "H:");
    // The missing secure letter appears as a zero byte before the colon. The expected text is put
    // together in two parts because a literal starting with a zero would convert to an empty
    // string.
    EXPECT_EQ(MountPoint(&disk::DeviceWrapperOvHdd::GetSecurityMountPoint, *rig.wrapper), std::string(1, '\0') + ":");
}

TEST(Selection, MountPointsNeedAnActiveDriveAndRoomForThree)
{
    WrapperRig rig;
    char buffer[3] = {'?', '?', '?'};
    unsigned length = 3;
    EXPECT_EQ(Take(rig.wrapper->GetPublicMountPoint(buffer, &length)).code, 0);  // letters not known yet
    // Before any listing the letter reads as 0xFF, yet the call succeeds. The count of 3 makes the
    // comparison include the closing zero.
    EXPECT_EQ(std::string(buffer, 3), std::string("\xFF:\0", 3));
    // Resetting the first byte lets the check below show that a refused call writes nothing to the
    // buffer, while the length is raised from 2 to the 3 it needs.
    buffer[0] = '?';
    length = 2;
    EXPECT_EQ(Take(rig.wrapper->GetSecurityMountPoint(buffer, &length)),
              (Outcome{2, "DWOvHdd: GetSecurityMountPoint: buffer too small"}));
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(buffer[0], '?');
    // Selecting an unknown letter is how the test reaches the state without an active drive. With
    // room for three given again, error 19 can only come from the missing drive.
    Take(rig.wrapper->SetActiveDevice('Z'));
    length = 3;
    EXPECT_EQ(Take(rig.wrapper->GetPublicMountPoint(buffer, &length)),
              (Outcome{19, "DWOvHdd: GetPublicMountPoint: no active device"}));
}

TEST(Selection, SerialIsTheActiveDrives)
{
    disktest::FakeContext ctx;
    ctx.devices->AddAdapter("SER1", 'G', 'H');
    ctx.devices->AddAdapter("SER2", 'J', 'K');
    disk::DeviceWrapperOvHdd wrapper(ctx.context);
    EXPECT_EQ(Take(wrapper.Initialize(nullptr)).code, 0);
    EXPECT_EQ(List(wrapper), (std::vector<std::string>{"G", "J"}));
    // The order goes from SER1 to SER2 and back, using both a first and a second letter, so a
    // serial kept from an earlier selection would be noticed.
    for (const auto& [letter, serial] : {std::pair{'G', "SER1"}, std::pair{'K', "SER2"}, std::pair{'H', "SER1"}}) {
        ASSERT_EQ(Take(wrapper.SetActiveDevice(letter)).code, 0);
        EXPECT_STREQ(wrapper.GetSerial(), serial) << letter;
    }
}

TEST(Selection, SessionsAreOpenedOncePerDriveAndCheckTheAdapter)
{
    disktest::FakeContext ctx;
    ctx.devices->AddAdapter("SER1", 'G', 'H');
    ctx.devices->AddAdapter("SER2", 'J', 'K');
    disk::DeviceWrapperOvHdd wrapper(ctx.context);
    // Capture has to start before Initialize, or the close message logged while it moves from SER1
    // to SER2 would be missed.
    disktest::LogCapture log;
    EXPECT_EQ(Take(wrapper.Initialize(nullptr)).code, 0);  // opens each in turn: SER2 ends active
    EXPECT_EQ(log.With("CloseSession - session will be closed").size(), 1u);
    List(wrapper);
    // Taken after the listing, so the comparison covers only the selection of J, whose drive is
    // already active and must not be opened again.
    const int opens = ctx.devices->hidOpens;
    EXPECT_EQ(Take(wrapper.SetActiveDevice('J')).code, 0);
    EXPECT_EQ(ctx.devices->hidOpens, opens);
    EXPECT_EQ(log.With("OpenSession - session already open. nothing to do.").size(), 1u);
    // SER1 is replugged: it comes back at the node of a new adapter, which took SER1's.
    disktest::FakeAdapter& third = ctx.devices->AddAdapter("SER3", 'M', 'N');
    auto& hids = ctx.devices->topology.hids;
    // Both swaps are needed: the first changes the node the topology reports for each drive, the
    // second changes which adapter answers there. Afterwards SER1 is at hid:1-3 and SER3 at
    // hid:1-1.
    std::swap(hids[0].node, hids[2].node);
    std::swap(ctx.devices->adapters["hid:1-1"], ctx.devices->adapters["hid:1-3"]);
    List(wrapper);
    EXPECT_EQ(Take(wrapper.SetActiveDevice('G')).code, 0);
    const std::string user = disktest::kFactoryUser;
    // The login shows which adapter the session really reaches. If it still used SER1's old node,
    // SER3 would be unlocked instead.
    EXPECT_EQ(Take(wrapper.Login(user.data(), static_cast<unsigned>(user.size()))).code, 0);
    EXPECT_TRUE(ctx.devices->adapters["hid:1-3"]->model.Unlocked());  // SER1 at its new node
    EXPECT_FALSE(third.model.Unlocked());
}

TEST(Selection, DeviceEventsAreTakenAtTheStartOfAnOperation)
{
    WrapperRig rig;
    rig.ctx.devices->events.push_back({platform::DeviceEvent::Kind::kArrival, 'G'});
    // Listing stands for any operation here; the queued arrival must be gone once it returns.
    List(*rig.wrapper);
    EXPECT_TRUE(rig.ctx.devices->events.empty());
}

TEST(Selection, FixedAnswers)
{
    WrapperRig rig;
    disk::DeviceWrapperOvHdd& w = *rig.wrapper;
    EXPECT_EQ(w.GetControllerType(), 3);
    EXPECT_EQ(w.GetVendorId(), 0x5C2E);
    EXPECT_EQ(w.GetProductId(), 0x6000);
    EXPECT_STREQ(w.GetVendorName(), "Orvanta");
    EXPECT_STREQ(w.GetProductName(), "Vardex Disk");
    EXPECT_STREQ(w.GetFirmwareVersion(), "n/a");
    EXPECT_EQ(w.GetMinPasswordLength(), 1);
    EXPECT_EQ(w.GetMaxPasswordLength(), 127);
    EXPECT_EQ(w.Reserved27(), 0);
    // The value 77 is a marker: neither the partition size call nor the write protect query may
    // overwrite it, as the check near the end confirms.
    unsigned value = 77;
    EXPECT_FALSE(w.GetSecurePartitionSize(&value));
    EXPECT_FALSE(w.ResizeSecurePartition(1));
    EXPECT_FALSE(w.Reserved37(1));
    // The calls that follow report success without sending the adapter anything, so its written
    // count must stay the same.
    const unsigned before = rig.adapter.written;
    EXPECT_EQ(Take(w.SetHiddenPassword(0, 0, true)), (Outcome{0, ""}));
    EXPECT_EQ(Take(w.DisableSecurePartitionPassword("x", 1)), (Outcome{0, ""}));
    EXPECT_EQ(Take(w.SetWriteProtect(1)), (Outcome{0, ""}));
    EXPECT_EQ(Take(w.GetWriteProtect(&value)), (Outcome{0, ""}));
    EXPECT_EQ(Take(w.ReservedHdd40()), (Outcome{0, ""}));
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(rig.adapter.written, before);
}

}  // namespace
