// The drive-letter scans, the partition-letter lookups and HID discovery against drives
// played by an emulator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk/commands/VidPidFilter.h"
#include "sdk/services/CUDVDevice.h"
#include "tests/sdk/commands/EmulatorContext.h"
#include "tests/sdk/services/FlashBank.h"
#include "tests/sdk/services/ServicesTestSupport.h"

namespace {

using nlohmann::json;
using servicestest::Bank;
using servicestest::FlashDrive;
using servicestest::kFf03Signature;
using servicestest::kU32Signature;

// Read in step with kProducts: equal indexes form a pair, here 5C2E:3111 and 5C2E:5104. The vendor
// is repeated because each pair needs its own entry.
const std::uint32_t kVendors[] = {0x5C2E, 0x5C2E};
const std::uint32_t kProducts[] = {0x3111, 0x5104};

// The arrays have static storage, so the filter stays usable wherever a test hands it on.
// pairCount must match their length.
DeviceFilter PairFilter()
{
    DeviceFilter f;
    f.vendorIds = kVendors;
    f.productIds = kProducts;
    f.pairCount = 2;
    return f;
}

// Shows each slot of the letter array, with a dot for zero, so "EF......" also proves that the six
// slots after F are empty.
std::string Letters(const CDeviceToken& token)
{
    std::string s;
    for (const char c : token.letters) s.push_back(c == 0 ? '.' : c);
    return s;
}

class DriveScanTest : public commandstest::EmulatorContextTest {
protected:
    // The VID/PID filter is set through a free function and so isn't part of the fixture. Clearing
    // it here keeps one test's filter from narrowing the drives the next test finds.
    void TearDown() override { SetVidPidFilter(nullptr, nullptr, 0); }

    // The INFO page's layout byte of a drive, as the drive answers it.
    std::uint8_t LayoutOf(char letter)
    {
        // Expected layouts are asked of the drive instead of being written into the tests, so they
        // follow whatever the emulated drive reports at byte 172.
        std::uint8_t page[528] = {};
        EXPECT_EQ(CSCSICommander(letter, kNoHandle).ReadInfoPage("INFO", page), 0u);
        return page[172];
    }

    servicestest::ScopedConf conf_;
    // Must stay declared before pointers_, whose initializer takes the addresses of these
    // elements, and must not be resized afterwards, or those pointers would dangle.
    std::vector<CDeviceToken> tokens_ = std::vector<CDeviceToken>(32);
    std::vector<CDeviceToken*> pointers_ = [this] {
        std::vector<CDeviceToken*> p;
        for (CDeviceToken& t : tokens_) p.push_back(&t);
        return p;
    }();
};

// Runs the same four drives through four forms of the scan (tokens, records, letter groups and the
// raw block), which have to agree on the two drives that pass both the signature check and the
// filter.
TEST_F(DriveScanTest, LunsOfOneSerialMergeAndDrivesThatFailAreLeftOut)
{
    StartOn(Bank({
        FlashDrive("VDXSCANA00000001", "0x3111", "u32", {{"cdrom", "E"}, {"disk", "F"}}, kU32Signature),
        FlashDrive("VDXSCANB00000001", "0x5104", "ff03", {{"cdrom", "G"}, {"disk", "H"}}, kFf03Signature),
        FlashDrive("VDXSCANC00000001", "0x3111", "u32", {{"disk", "I"}}, ""),              // no signature
        FlashDrive("VDXSCAND00000001", "0x3100", "u32", {{"disk", "J"}}, kU32Signature),  // not a filter pair
    }));
    const DeviceFilter filter = PairFilter();
    // Four drives are attached and two are expected: one lacks a signature, and the product of
    // another is in no pair.
    ASSERT_EQ(CUDVDevice_Base::ScanDriveLettersToRecords(pointers_.data(), filter), 2u);
    EXPECT_EQ(Letters(tokens_[0]), "EF......");
    EXPECT_STREQ(tokens_[0].serial, "VDXSCANA00000001");
    EXPECT_EQ(tokens_[0].u32Flag, 1);
    EXPECT_EQ(tokens_[0].layoutCode, LayoutOf('E'));
    EXPECT_EQ(Letters(tokens_[1]), "GH......");
    EXPECT_STREQ(tokens_[1].serial, "VDXSCANB00000001");
    EXPECT_EQ(tokens_[1].u32Flag, 0);
    EXPECT_EQ(tokens_[1].letterCount, 0u) << "the token scan leaves the count to its caller";

    std::vector<DOV32ScanRecord> records(32);
    // The records are zeroed by the caller before the scan gets them.
    std::memset(records.data(), 0, records.size() * sizeof records[0]);
    ASSERT_EQ(CUDVDevice_Base::ScanDriveLetters(records.data(), filter), 2u);
    // Two characters are taken by length, so the check doesn't rely on a terminator after the
    // letters.
    EXPECT_EQ(std::string(records[0].letters, 2), "EF");
    EXPECT_EQ(records[0].u32Flag, 1);
    EXPECT_EQ(std::string(records[1].letters, 2), "GH");

    char groups[16];
    // With '#' in the buffer beforehand, the zeros compared below must have been written by the
    // call.
    std::memset(groups, '#', sizeof groups);
    std::uint32_t layouts[32] = {};
    std::uint8_t flags[32] = {};
    EXPECT_EQ(CUDVDevice_Base::ListDriveLetterGroups(groups, sizeof groups, layouts, flags, filter), 2);
    // Each group ends in a zero and one more zero ends the list: 2 + 1 + 2 + 1 + 1 = 7 bytes. The
    // explicit length is needed because a plain literal would stop at the first zero.
    EXPECT_EQ(std::string(groups, 7), std::string("EF\0GH\0\0", 7));
    EXPECT_EQ(layouts[1], LayoutOf('G'));
    EXPECT_EQ(flags[0], 1);
    // Six bytes are one too few for that list, so the call gives -32768 instead of a count of
    // groups.
    EXPECT_EQ(CUDVDevice_Base::ListDriveLetterGroups(groups, 6, layouts, flags, filter), -32768);

    std::vector<std::uint8_t> block(CUDVDevice_Base::kScanBlockSize, 0xEE);
    EXPECT_EQ(CUDVDevice_Base::ListDeviceRecords(block.data(), filter), 2u);
    // Offset 52 of the block holds the first letter of the first drive; the 0xEE filler shows that
    // the scan wrote it.
    EXPECT_EQ(block[52], 'E');

    // Without the filter the 0x3100 drive is a device too; the unsigned one never is.
    ASSERT_EQ(CUDVDevice_Base::ScanDriveLettersToRecords(pointers_.data(), DeviceFilter{}), 3u);
    EXPECT_EQ(Letters(tokens_[2]), "J.......");
}

// The one drive has no signature, so the scans find nothing. They then return 0 and don't even
// clear the caller's buffers, which callers must not mistake for an emptied list.
TEST_F(DriveScanTest, NoDeviceLeavesTheOutputsAlone)
{
    StartOn(Bank({FlashDrive("VDXSCANC00000001", "0x3111", "u32", {{"disk", "E"}}, "")}));
    char groups[8] = "keep";
    // Null layouts and flags are accepted here, where there is no drive to describe.
    EXPECT_EQ(CUDVDevice_Base::ListDriveLetterGroups(groups, sizeof groups, nullptr, nullptr, DeviceFilter{}), 0);
    EXPECT_STREQ(groups, "keep");
    std::vector<std::uint8_t> block(CUDVDevice_Base::kScanBlockSize, 0xEE);
    EXPECT_EQ(CUDVDevice_Base::ListDeviceRecords(block.data(), DeviceFilter{}), 0u);
    EXPECT_EQ(block[0], 0xEE);
    char letter = 'x';
    std::uint32_t type = 9;
    // Result 1 means that there is no device at all; the table in the next test has 2 for a letter
    // that none of the drives found owns.
    EXPECT_EQ(CUDVDevice_Base::FindPartitionLetter('E', 0, &letter, &type, DeviceFilter{}), 1u);
}

// Looks letters up in both directions: FindPartitionLetter goes from a position within a drive to
// letter and type, FindPartitionLetter32 from a type to letter and position.
TEST_F(DriveScanTest, PartitionLettersByPositionAndByDriveType)
{
    std::vector<json> drives{
        FlashDrive("VDXPART000000000", "0x3111", "u32", {{"disk", "D"}, {"cdrom", "E"}}, kU32Signature),
        FlashDrive("VDXPART000000001", "0x3111", "u32", {{"disk", "F"}, {"cdrom", "G"}}, kU32Signature)};
    // Nine more two-letter drives and a twelfth with one letter: the list of every group
    // (23 letters, 12 separators and the end) is longer than 32 bytes.
    const std::string letters = "HIJKLMNOPQRSTUVWXYZ";
    // The 19 letters give nine pairs, HI to XY. At d = 9 the index 2 * 9 + 1 = 19 is past the end,
    // so the length ends the loop and Z is left for the drive with one letter.
    for (int d = 0; d < 10 && 2 * d + 1 < static_cast<int>(letters.size()); ++d) {
        // Adding 10 keeps the number at two digits, so the serials stay 16 characters long like
        // the others.
        drives.push_back(FlashDrive("VDXPART0000000" + std::to_string(10 + d), "0x3111", "u32",
                                    {{"disk", std::string(1, letters[2 * d])}, {"cdrom", std::string(1, letters[2 * d + 1])}},
                                    kU32Signature));
    }
    drives.push_back(FlashDrive("VDXPART000000099", "0x3111", "u32", {{"disk", "Z"}}, kU32Signature));
    StartOn(Bank(drives));

    struct Row {
        char letter;
        std::uint32_t position;
        std::uint32_t result;
        char found;
        std::uint32_t type;
    };
    // The given letter selects its drive, in either case, and the position then counts within that
    // drive: F with 1 is G, and G with 0 is F. A position past the last letter still succeeds,
    // with letter and type 0. Disks answer type 2 and CD-ROMs 5.
    const Row rows[] = {
        {'F', 1, 0, 'G', 5}, {'f', 0, 0, 'F', 2}, {'F', 2, 0, 0, 0}, {'G', 0, 0, 'F', 2},
        {'C', 0, 2, 0, 0},   {'E', 0, 0, 'D', 2}, {'Y', 0, 0, 'X', 2}, {'Z', 0, 0, 'Z', 2},
    };
    for (const Row& r : rows) {
        // Neither start value is an expected one, so the row that expects zeros proves that both
        // outputs were written.
        char letter = '#';
        std::uint32_t type = 99;
        ASSERT_EQ(CUDVDevice_Base::FindPartitionLetter(r.letter, r.position, &letter, &type, DeviceFilter{}), r.result)
            << r.letter << " " << r.position;
        // What the outputs hold after a failure is not checked.
        if (r.result != 0) continue;
        EXPECT_EQ(letter, r.found) << r.letter << " " << r.position;
        EXPECT_EQ(type, r.type) << r.letter << " " << r.position;
    }
    char letter = 0;
    std::uint32_t position = 99;
    // Asks for type 5 in F's drive, which is G at position 1.
    ASSERT_EQ(CUDVDevice_Base::FindPartitionLetter32('F', 5, &letter, &position, DeviceFilter{}), 0u);
    EXPECT_EQ(letter, 'G');
    EXPECT_EQ(position, 1u);
    ASSERT_EQ(CUDVDevice_Base::FindPartitionLetter32('Z', 2, &letter, &position, DeviceFilter{}), 0u);
    EXPECT_EQ(letter, 'Z');
    // A drive without the wanted type is a success with letter 0. The variable still held 'Z' from
    // the call before, so this zero was written by the call.
    ASSERT_EQ(CUDVDevice_Base::FindPartitionLetter32('Z', 5, &letter, &position, DeviceFilter{}), 0u);
    EXPECT_EQ(letter, 0) << "no CD-ROM in the twelfth drive";
}

// The letter scan serves as the reference: HID discovery has to find the same serials with the
// same letters, and adds the count, vendor, channel mode and HID path.
TEST_F(DriveScanTest, HidDiscoveryFindsTheDrivesTheLetterScanFinds)
{
    StartOn(Bank({
        FlashDrive("VDXHIDA000000001", "0x3111", "u32", {{"cdrom", "E"}, {"disk", "F"}}, kU32Signature),
        FlashDrive("VDXHIDB000000001", "0x5104", "ff03", {{"cdrom", "G"}, {"disk", "H"}}, kFf03Signature),
    }));
    const DeviceFilter filter = PairFilter();
    std::vector<CDeviceToken> byLetter(32);
    std::vector<CDeviceToken*> letterPointers;
    for (CDeviceToken& t : byLetter) letterPointers.push_back(&t);
    ASSERT_EQ(CUDVDevice_Base::ScanDriveLettersToRecords(letterPointers.data(), filter), 2u);

    CUDVDevice_Finder finder;
    ASSERT_EQ(finder.EnumerateHidDevices(pointers_.data(), kVendors, kProducts, 2), 2u);
    // A view of the attached devices taken apart from the finder, used below to work out which
    // node each token should name.
    const platform::Topology topology = Snapshot();
    for (int i = 0; i < 2; ++i) {
        const CDeviceToken& hid = tokens_[static_cast<std::size_t>(i)];
        // The two scans may list the drives in different order, so tokens are paired by serial. It
        // stays null when no serial matches.
        const CDeviceToken* same = nullptr;
        for (int j = 0; j < 2; ++j) {
            if (std::strcmp(byLetter[static_cast<std::size_t>(j)].serial, hid.serial) == 0) same = &byLetter[j];
        }
        ASSERT_NE(same, nullptr) << hid.serial;
        EXPECT_EQ(std::string(hid.letters, 2), std::string(same->letters, 2)) << hid.serial;
        // Here the count is filled in, unlike in the token scan by letter.
        EXPECT_EQ(hid.letterCount, 2u);
        EXPECT_EQ(hid.vid, 0x5C2E);
        EXPECT_EQ(hid.channelMode, std::string(hid.serial) == "VDXHIDA000000001" ? 2 : 1) << "PMAP or TORM";
        std::string node;
        // Joins interface to USB device by id, and device to token by serial, which gives the node
        // that hidPath must equal.
        for (const platform::HidInterface& h : topology.hids) {
            for (const platform::UsbDevice& d : topology.devices) {
                if (d.id == h.usbDeviceId && d.serial == hid.serial) node = h.node;
            }
        }
        EXPECT_EQ(std::string(hid.hidPath), node);
    }
    // Enumeration leaves the finder itself aimed at a HID path and no longer at a drive letter.
    EXPECT_EQ(finder.GetKind(), kTargetHidPath);
}

// A drive without letters still needs something to stand in the letter slots, so
// CheckHidDeviceReady fills in ids that depend on the position passed to it.
TEST_F(DriveScanTest, ALetterlessDeviceGetsTheTokenIdsOfItsPosition)
{
    StartOn(Bank({
        FlashDrive("VDXHIDA000000001", "0x3111", "u32", {{"cdrom", "E"}, {"disk", "F"}}, kU32Signature),
        FlashDrive("VDXHIDN000000001", "0x3111", "u32", {{"cdrom", ""}, {"disk", ""}}, kU32Signature),
    }));
    CUDVDevice_Finder finder;
    ASSERT_EQ(finder.EnumerateHidDevices(pointers_.data(), kVendors, kProducts, 2), 2u);
    // Discovery order isn't fixed, so the index is looked up. Index 0 is only assumed when 1
    // doesn't match, and the next line confirms it.
    const std::size_t letterless = std::strcmp(tokens_[1].serial, "VDXHIDN000000001") == 0 ? 1 : 0;
    ASSERT_STREQ(tokens_[letterless].serial, "VDXHIDN000000001");
    CDeviceToken token = tokens_[letterless];
    ASSERT_TRUE(finder.CheckHidDeviceReady(&token, 1));
    EXPECT_EQ(token.letterCount, 2u);
    // For position 1 the two LUNs get 16 and 17. Both lie below 'A' (65), so they can't be taken
    // for drive letters.
    EXPECT_EQ(token.letters[0], 16);
    EXPECT_EQ(token.letters[1], 17);
    EXPECT_EQ(token.letters[2], 0);
    std::uint32_t index = 9;
    // Case is ignored: 'g' is found at index 2 of "EFG". A letter that isn't listed gives a
    // nonzero result.
    EXPECT_EQ(CUDVDevice_Finder::FindLetterIndex('g', &index, "EFG", 3), 0u);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(CUDVDevice_Finder::FindLetterIndex('H', &index, "EFG", 3), 3u);
}

TEST_F(DriveScanTest, DiscoveryGoesByLetterForAdministratorsAndOverHidOtherwise)
{
    StartOn(Bank({
        FlashDrive("VDXHIDA000000001", "0x3111", "u32", {{"cdrom", "E"}, {"disk", "F"}}, kU32Signature),
        FlashDrive("VDXHIDB000000001", "0x5104", "ff03", {{"cdrom", "G"}, {"disk", "H"}}, kFf03Signature),
    }));
    // The drives stay the same and only the access right changes, so any difference between the
    // two rounds comes from the route that DiscoverDevices chose.
    for (const bool administrator : {true, false}) {
        ASSERT_TRUE(emu_->SetVendorAccess(administrator));
        // Starts at neither 0 nor 1, so the answer must come from the call.
        std::uint8_t isAdmin = 9;
        EXPECT_EQ(CUDVDevice_Base::IsUserAdmin(&isAdmin), 0u);
        EXPECT_EQ(isAdmin, administrator ? 1 : 0);
        // The tokens are reused by the second round; cleared, they can't pass on fields of the
        // first to the hidPath check.
        for (CDeviceToken& t : tokens_) t.Clear();
        CUDVDevice_Finder finder('E', kNoHandle);
        ASSERT_EQ(finder.DiscoverDevices(pointers_.data(), PairFilter()), 2u) << administrator;
        EXPECT_EQ(finder.passThroughAllowed, administrator ? 1 : 0);
        EXPECT_EQ(tokens_[0].hidPath[0] != 0, !administrator) << "HID paths only from HID discovery";
        // Either order of the drives is accepted, but the two letters of one drive must stay
        // together.
        const std::string letters = std::string(tokens_[0].letters, 2) + std::string(tokens_[1].letters, 2);
        EXPECT_TRUE(letters == "EFGH" || letters == "GHEF") << letters;
    }
}

}  // namespace
