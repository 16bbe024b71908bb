// Controller identification, the access decision and the production information, over a
// drive of the platform fake whose answers each row sets.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/WinError.h"
#include "sdk/services/CUDVDevice.h"
#include "tests/sdk/services/ServicesTestSupport.h"

namespace {

using servicestest::PageDrive;
using servicestest::ScopedConf;

// Twelve command bytes as hex, in the form Cdbs() lists them; the test compares the whole string,
// so a command that differs in one byte is not counted.
constexpr const char* kAwCommand = "061d00004157000000000000";

// Copies the text without its terminator, so a short text leaves the rest of the field as it was.
// There is no bounds check: at plus the length must stay within 44, which eight characters at 36
// just reach.
void Put(std::array<std::uint8_t, 44>& inquiry, std::size_t at, const char* text)
{
    std::memcpy(inquiry.data() + at, text, std::strlen(text));
}

// IdentifyController returns 0 for an accepted drive, 3 for a rejected one and the OS error when
// the INQUIRY itself fails. An empty prefix accepts every product name, and the bNAND123 row is
// accepted although its prefix does not match.
TEST(Identification, InquirySignaturesAndTheProductPrefix)
{
    struct Row {
        const char* what;
        const char* product;   // bytes 16-31
        const char* revision;  // bytes 32-35
        const char* tail;      // bytes 36-43
        const char* prefix;
        std::uint32_t result;
        bool sendsAw;
    };
    const Row rows[] = {
        {"PMAP1234, no prefix", "Secure Drive", "1.00", "PMAP1234", "", 0, false},
        {"PMAP1234, prefix matches", "Secure Drive", "1.00", "PMAP1234", "Secure", 0, false},
        {"PMAP1234, prefix does not match", "Secure Drive", "1.00", "PMAP1234", "Other", 3, false},
        {"bNAND123 whatever the prefix", "Secure Drive", "1.00", "bNAND123", "Other", 0, false},
        {"FFAP1234 sends AW", "Secure Drive", "1.00", "FFAP1234", "Secure", 0, true},
        {"FFAP1234 sends AW also when rejected", "Secure Drive", "1.00", "FFAP1234", "Other", 3, true},
        {"revision PMAP", "Secure Drive", "PMAP", "", "Sec", 0, false},
        {"revision PMAP, prefix does not match", "Secure Drive", "PMAP", "", "Other", 3, false},
        {"a prefix longer than the product field", "Secure Drive", "1.00", "PMAP1234", "Secure Drive 1234567", 3, false},
        {"nothing", "Secure Drive", "1.00", "", "", 3, false},
        {"PMAP123 is not PMAP1234", "Secure Drive", "1.00", "PMAP123", "", 3, false},
    };
    for (const Row& r : rows) {
        // A fresh fake for each row keeps the commands recorded for one row out of the next row's
        // count.
        commandstest::FakeCommandContext fake;
        PageDrive drive(fake);
        Put(drive.inquiry, 16, r.product);
        Put(drive.inquiry, 32, r.revision);
        Put(drive.inquiry, 36, r.tail);
        EXPECT_EQ(CUDVDevice_Base::IdentifyController('G', r.prefix, static_cast<std::uint32_t>(std::strlen(r.prefix))),
                  r.result)
            << r.what;
        const auto cdbs = drive.Cdbs();
        // The count must be exactly one or none. The rejected FFAP1234 row also expects one, so
        // the command may not be made to depend on the prefix matching.
        EXPECT_EQ(std::count(cdbs.begin(), cdbs.end(), std::string(kAwCommand)), r.sendsAw ? 1 : 0) << r.what;
    }
    commandstest::FakeCommandContext fake;
    PageDrive drive(fake);
    drive.other = [](const commandstest::ScsiCall&, std::span<std::uint8_t>) { return platform::ScsiResult{}; };
    // Fails every command alike with OS error 1167; the caller must get that number itself and not
    // the 3 of an unknown drive.
    fake.devices.scsiAnswer = [](const commandstest::ScsiCall&, std::span<std::uint8_t>) {
        platform::ScsiResult failed;
        failed.osError = 1167;
        return failed;
    };
    EXPECT_EQ(CUDVDevice_Base::IdentifyController('G', "", 0), 1167u) << "the INQUIRY's own failure";
}

// IsUserAdmin reports what the platform lookup says about the configured group, and
// CheckAccessRights turns that into the pass-through decision and the kind of target. Forced HID
// separates the two: the user stays an administrator (1) but pass-through is refused (0).
TEST(Identification, AdministratorsOnlyMayUsePassThrough)
{
    struct Row {
        const char* what;
        std::optional<std::string> group;
        platform::AdministratorCheck answer;
        std::uint8_t forceHid;
        std::uint32_t result;
        std::uint8_t admin, allowed;
        const char* groupAsked;
    };
    const Row rows[] = {
        {"administrator", "wheel", {true, 0}, 0, 0, 1, 1, "wheel"},
        {"not one", "wheel", {false, 0}, 0, 0, 0, 0, "wheel"},
        {"no group set: root only", std::nullopt, {true, 0}, 0, 0, 1, 1, ""},
        {"lookup failed: closed", "wheel", {true, platform::kErrorGenFailure}, 0, 4, 0, 0, "wheel"},
        {"forced HID", "wheel", {true, 0}, 1, 0, 1, 0, "wheel"},
    };
    for (const Row& r : rows) {
        commandstest::FakeCommandContext fake;
        fake.devices.administrator = r.answer;
        // The named object lives to the end of the loop body, so the setting covers both
        // IsUserAdmin and the later CheckAccessRights. A nullopt stands for no group, for which
        // the lookup is expected to be asked with an empty name.
        const ScopedConf conf({{"admin_group", r.group}});
        // Neither 0 nor 1, so an output that was never written shows up as 7.
        std::uint8_t admin = 7;
        EXPECT_EQ(CUDVDevice_Base::IsUserAdmin(&admin), r.result) << r.what;
        EXPECT_EQ(admin, r.admin) << r.what;
        EXPECT_EQ(fake.devices.administratorGroup, r.groupAsked) << r.what;

        CUDVDevice device('G', kNoHandle);
        device.forceHid = r.forceHid;
        std::uint8_t allowed = 7;
        // CheckAccessRights returns 0 in every row, even where IsUserAdmin returned 4; a failed
        // lookup shows only as allowed being 0.
        EXPECT_EQ(device.CheckAccessRights(&allowed), 0u) << r.what;
        EXPECT_EQ(allowed, r.allowed) << r.what;
        EXPECT_EQ(device.passThroughAllowed, r.allowed) << r.what;
        // The decision also selects the target: a drive letter when pass-through is allowed, the
        // HID path otherwise.
        EXPECT_EQ(device.GetKind(), r.allowed ? kTargetLetter : kTargetHidPath) << r.what;
    }
    EXPECT_EQ(CUDVDevice_Base::IsUserAdmin(nullptr), 1u);
    std::uint32_t versionClass = 42;
    // On failure the caller's variable keeps its old value, here 42.
    EXPECT_EQ(CUDVDevice_Base::GetOsVersionClass(&versionClass), 1u);
    EXPECT_EQ(versionClass, 42u);
}

// The first id byte selects the maker, and one not in the maker list is given as its hex text, as
// 0x77 shows. In these rows the cell type follows bits 2 and 3 of the third id byte: 0x94 has 01
// for MLC, 0x08 has 10 for TLC, 0x00 gives SLC and 0x0C gives an empty text. The first two rows
// share one id, so only rd[13] turns Toshiba into HV.
TEST(ProductionInfo, FlashMakerCellTypeAndInterface)
{
    struct Row {
        std::vector<std::uint8_t> id;
        std::uint8_t rd13, rd210;
        const char *maker, *cell, *interfaceName;
        std::uint32_t generation;
    };
    const Row rows[] = {
        {{0x98, 0x3A, 0x94, 0x93, 0x76, 0xD7}, 0x50, 0, "Toshiba", "MLC", "Toggle", 0},
        {{0x98, 0x3A, 0x94, 0x93, 0x76, 0xD7}, 0xAD, 0, "HV", "MLC", "", 0},
        {{0xEC, 0xD7, 0x08, 0x00, 0x00, 0x00}, 0, 0, "Samsung", "TLC", "Legacy", 0},
        {{0x2C, 0x00, 0x00}, 0, 1, "Micron/Intel", "SLC", "ONFI", 0},
        {{0x2C, 0x00, 0x0C}, 0, 0, "Micron/Intel", "", "", 0},
        {{0x77}, 0, 0, "0x77", "SLC", "", 0},
    };
    for (const Row& r : rows) {
        commandstest::FakeCommandContext fake;
        PageDrive drive(fake);
        // The zero padding matters for ids shorter than six bytes: the missing bytes read as 0.
        std::vector<std::uint8_t> block(512, 0);
        std::copy(r.id.begin(), r.id.end(), block.begin());
        block[16] = r.generation == 0 ? 0x11 : 0x22;
        // Only command 06 56 gets the id block; others succeed with the buffer left alone. The
        // block is captured by reference, so the lambda must not be called after this row ends.
        drive.other = [&](const commandstest::ScsiCall& call, std::span<std::uint8_t> in) {
            platform::ScsiResult result;
            if (call.cdb[0] == 0x06 && call.cdb[1] == 0x56) std::copy(block.begin(), block.end(), in.begin());
            result.transferred = in.size();
            return result;
        };
        servicestest::Page rd{};
        rd[13] = r.rd13, rd[210] = r.rd210;
        CUDVDevice device('G', kNoHandle);
        std::string maker, idText, cell, interfaceName;
        std::uint32_t generation = 9;
        ASSERT_EQ(device.GetFlashInfo(&maker, &idText, &cell, &interfaceName, &generation, rd.data()), 0u);
        EXPECT_EQ(maker, r.maker);
        EXPECT_EQ(cell, r.cell) << r.maker;
        EXPECT_EQ(interfaceName, r.interfaceName) << r.maker;
        EXPECT_EQ(generation, r.generation);
        // The id text starts with two hex bytes and a space between them, so the 0x77 row begins
        // with "77 00".
        EXPECT_EQ(idText.substr(0, 5), ToHex(block.data(), 1) + " " + ToHex(block.data() + 1, 1));
    }
    commandstest::FakeCommandContext fake;
    PageDrive drive(fake);
    CUDVDevice device('G', kNoHandle);
    std::string maker = "old", idText, cell, interfaceName;
    std::uint32_t generation = 0;
    EXPECT_EQ(device.GetFlashInfo(&maker, &idText, &cell, &interfaceName, &generation, nullptr), 1u) << "no RD page";
    // The old text is cleared even though the call fails for want of the RD page.
    EXPECT_EQ(maker, "");
}

// RewriteInfoPage reads the pages, changes bytes chosen by controller id and writes the page back.
// Each row lists just the bytes that must differ, and all others must keep the fill value 0x10. An
// unlisted controller such as 0x9999 still has its page written, unchanged.
TEST(ProductionInfo, RewritesOfTheInfoPageByController)
{
    struct Row {
        std::uint16_t controllerId;
        std::uint8_t rd0;
        std::uint8_t year, day;  // firmware date: 2000 + year, January (earlier than 10 January 2011: reset)
        std::map<std::size_t, std::uint8_t> changed;
        std::string manufacture;  // the 06 35 block's first bytes
        bool reset;
    };
    // Against the fill of 0x10, a value of 0x11 is one more and 0x12 two more; the zeros and ones
    // are set outright. The second map also changes byte 260.
    const std::map<std::size_t, std::uint8_t> bumped1 = {{244, 0}, {245, 0}, {261, 0x11}, {262, 0x11}, {268, 0x11},
                                                         {269, 0x11}, {267, 1}, {188, 0}, {192, 0}, {270, 0}};
    const std::map<std::size_t, std::uint8_t> bumped2 = {{244, 0}, {245, 0}, {260, 1},  {261, 0x12}, {262, 0x12},
                                                         {268, 0x12}, {269, 0x12}, {267, 1}, {188, 0}, {192, 0},
                                                         {270, 0}};
    const Row rows[] = {
        {0x2231, 0xA5, 10, 1, {{245, 0}, {261, 3}, {262, 3}, {268, 3}, {269, 3}}, "063512", false},
        {0x2233, 0xB5, 11, 9, {{244, 0}, {245, 0}, {267, 0}}, "06353b", true},
        {0x2233, 0xB5, 11, 10, {{244, 0}, {245, 0}, {267, 0}}, "06353b", false},
        {0x2250, 0xA5, 10, 1, bumped1, "063512", false},
        {0x2238, 0xA5, 10, 1, bumped2, "063512", false},
        {0x9999, 0xA5, 10, 1, {}, "063512", false},
    };
    for (const Row& r : rows) {
        commandstest::FakeCommandContext fake;
        PageDrive drive(fake);
        servicestest::Page info{};
        info.fill(0x10);
        servicestest::Page page{};
        // The controller id is stored high byte first: 0x2231 becomes 0x22 at 382 and 0x31 at 383.
        page[382] = static_cast<std::uint8_t>(r.controllerId >> 8), page[383] = static_cast<std::uint8_t>(r.controllerId);
        page[151] = r.year, page[152] = 1, page[153] = r.day;
        servicestest::Page rd{};
        rd[0] = r.rd0;
        drive.pages = {{"INFO", info}, {"", page}, {"RD", rd}};
        CUDVDevice device('G', kNoHandle);
        ASSERT_EQ(device.RewriteInfoPage(0x12, 0x3456, 1), 0u) << std::hex << r.controllerId;
        std::vector<std::string> cdbs = drive.Cdbs();
        const auto written = std::find_if(fake.devices.scsiCalls.begin(), fake.devices.scsiCalls.end(),
                                          [](const commandstest::ScsiCall& c) { return c.cdb[0] == 0x06 && c.cdb[1] == 0x06; });
        // Must be an ASSERT, since the loop below dereferences the iterator and the end iterator
        // may not be dereferenced.
        ASSERT_NE(written, fake.devices.scsiCalls.end());
        for (std::size_t at = 0; at < 512; ++at) {
            const auto change = r.changed.find(at);
            const std::uint8_t expected = change != r.changed.end() ? change->second : 0x10;
            EXPECT_EQ(written->dataOut[at], expected) << std::hex << r.controllerId << " byte " << std::dec << at;
        }
        // rfind with position 0 can match only at the start, so this tests for a prefix and leaves
        // the rest of the command open.
        const bool manufactured = std::any_of(cdbs.begin(), cdbs.end(), [&](const std::string& c) {
            return c.rfind(r.manufacture, 0) == 0;
        });
        EXPECT_TRUE(manufactured) << std::hex << r.controllerId;
        EXPECT_EQ(std::count_if(cdbs.begin(), cdbs.end(), [](const std::string& c) { return c.rfind("06b399ff", 0) == 0; }),
                  r.reset ? 1 : 0)
            << std::hex << r.controllerId;
    }
}

// Byte 3 of the reply is the serial's length, and two limits apply. The count must fit the
// caller's buffer, so 8 into 7 fails. With the four bytes before the serial it must also stay
// within 255: 251 + 4 = 255 passes, while 252 + 4 = 256 fails although 252 is below the given
// length.
TEST(ProductionInfo, UnitSerialNumberCountIsChecked)
{
    struct Row {
        std::uint8_t count;
        std::uint32_t length, result;
    };
    const Row rows[] = {{8, 16, 0}, {8, 8, 0}, {8, 7, 1}, {251, 255, 0}, {252, 255, 1}, {255, 255, 1}};
    for (const Row& r : rows) {
        commandstest::FakeCommandContext fake;
        PageDrive drive(fake);
        drive.other = [&](const commandstest::ScsiCall& call, std::span<std::uint8_t> in) {
            platform::ScsiResult result;
            std::fill(in.begin(), in.end(), 'S');
            // Must follow the fill, which would otherwise replace the count with the code of 'S'.
            if (call.cdb[0] == 0x12) in[3] = r.count;
            result.transferred = in.size();
            return result;
        };
        drive.inquiry.fill(0);
        // The same lambda now answers every command, the INQUIRY included, so the reply carries
        // the row's count.
        fake.devices.scsiAnswer = drive.other;
        // One char more than the length passed in leaves room behind a serial that fills the
        // length exactly, as with 8 and 8.
        std::vector<char> out(r.length + 1, '#');
        EXPECT_EQ(CUDVDevice('G', kNoHandle).GetUnitSerialNumber(out.data(), r.length), r.result) << int(r.count);
        if (r.result == 0) {
            EXPECT_EQ(std::string(out.data(), r.count), std::string(r.count, 'S'));
        }
    }
}

// A block that fails its check gives result 2, yet the decoded bytes still reach the caller's
// buffer. The result must therefore be looked at before the bytes are used.
TEST(ScrambledBlock, ADamagedBlockIsReportedWithItsDecodedBytes)
{
    const ScopedConf conf;
    commandstest::FakeCommandContext fake;
    PageDrive drive(fake);
    Bytes stored(512, 0x42);  // no scrambled block: its check sum and marker cannot hold
    drive.other = [&](const commandstest::ScsiCall& call, std::span<std::uint8_t> in) {
        if (call.cdb[0] == 0xFF && call.cdb[1] == 0x0A) std::copy(stored.begin(), stored.end(), in.begin());
        platform::ScsiResult result;
        result.transferred = in.size();
        return result;
    };
    Bytes block(512, 0);
    EXPECT_EQ(CUDVDevice('G', kNoHandle).ReadScrambledBlock(block.data()), 2u);
    EXPECT_NE(block, Bytes(512, 0)) << "the decoded bytes are in the buffer";
    // Differing from both the zeros and the stored bytes shows that decoding took place and not a
    // plain copy.
    EXPECT_NE(block, stored);
}

// The count is the last block address plus one, in units of the drive's own block length: 99 with
// 2048 gives 100. Address 0 is the exception and gives 0, and 0xFFFFFFFF needs 64 bits for its
// sum. Lengths of 520 (no multiple of 512), 0 and 0x10000 (over 16 bits) return 4 and leave both
// outputs at 7.
TEST(UnitCapacity, BlockLengthsMustBeWholeSectorsOfSixteenBits)
{
    struct Row {
        std::uint32_t lastLba, blockLength;
        std::uint32_t result;
        std::uint64_t sectors;
    };
    const Row rows[] = {
        {2047, 512, 0, 2048}, {99, 2048, 0, 100}, {0, 512, 0, 0}, {0xFFFFFFFF, 512, 0, 0x100000000ull},
        {99, 520, 4, 7},      {99, 0, 4, 7},      {99, 0x10000, 4, 7},
    };
    for (const Row& r : rows) {
        commandstest::FakeCommandContext fake;
        PageDrive drive(fake);
        drive.other = [&](const commandstest::ScsiCall& call, std::span<std::uint8_t> in) {
            platform::ScsiResult result;
            if (call.cdb[0] == 0x25) {
                for (int i = 0; i < 4; ++i) {
                    // Both numbers go out high byte first, the shifts being 24, 16, 8 and 0; a
                    // last address of 2047 becomes 00 00 07 FF.
                    in[i] = static_cast<std::uint8_t>(r.lastLba >> (24 - 8 * i));
                    in[4 + i] = static_cast<std::uint8_t>(r.blockLength >> (24 - 8 * i));
                }
            }
            result.transferred = in.size();
            return result;
        };
        std::uint64_t sectors = 7;
        std::uint32_t size = 7;
        EXPECT_EQ(CUDVDevice_Base::ReadDriveCapacity('G', &sectors, &size), r.result) << r.blockLength;
        EXPECT_EQ(sectors, r.sectors) << r.lastLba << "/" << r.blockLength;
        EXPECT_EQ(size, r.result == 0 ? r.blockLength : 7u);
    }
}

}  // namespace
