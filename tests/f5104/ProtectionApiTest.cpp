// Write protection, the P parameter and the partition limits through the SDK against an
// emulated layout-31 drive (CD-ROM D unlocked, secure E, public F; domain 0 open).
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/f5104/ApiFixture.h"

namespace {

using namespace f5104test;

// Reads, sets and repeats the protection settings of a drive and checks that settings already in
// place cause no further commands. Each test begins with its own listed drive, so a setting made
// in one doesn't reach another. Sent searches the command log and empties it in doing so: each
// look covers just the traffic since the one before, and Sent("") serves to discard what has
// gathered.
class ProtectionApiTest : public ApiTest {
protected:
    void SetUp() override
    {
        json drive = Drive5104("VDX5104A00000031", {{"cdrom", "D"}, {"disk", "E", 8192}, {"disk", "F", 4096}}, 31, 0);
        drive["model"]["cdLocked"] = false;  // a locked CD-ROM would refuse resizes first
        Start(servicestest::Bank({drive}));
        DWORD count = 1;
        std::vector<_TUDVTokenInfo> entries = Entries(1);
        ASSERT_EQ(List(entries, &count), 0u);
    }
    // Whether any command since the last look began with the CDB bytes.
    bool Sent(const std::string& cdbStart)
    {
        const auto log = emu_->CommandLog(true);
        // The space in front ties the match to the beginning of a command's bytes, so the same
        // digits further inside a command don't count.
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& line) { return line.find(" " + cdbStart) != std::string::npos; });
    }
};

TEST_F(ProtectionApiTest, WriteProtectionSetsTheLunsAttributeOnce)
{
    // 9 is no valid answer, so the 0 below has to come from the call.
    BYTE value = 9;
    ASSERT_EQ(DOV_GetWriteProtect('E', &value), 0u);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(DOV_SetWriteProtect('E', 1, 1), 0u);
    ASSERT_EQ(DOV_GetWriteProtect('E', &value), 0u);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(DOV_GetWriteProtect('F', &value), 0u);
    EXPECT_EQ(value, 0) << "the public LUN keeps its own";
    // Discards the commands of the first setting; the look after the repetition must not find
    // them.
    Sent("");
    EXPECT_EQ(DOV_SetWriteProtect('E', 1, 1), 0u);
    EXPECT_FALSE(Sent("ff26")) << "already set: nothing sent";
    EXPECT_FALSE(Sent("ff8f"));

    struct Case {
        const char* what;
        DWORD result;
    };
    // The calls run while the table is built, before the loop compares them.
    const Case cases[] = {
        {"value 2", DOV_SetWriteProtect('E', 2, 1)},
        {"keep mounted 2", DOV_SetWriteProtect('E', 1, 2)},
        {"the CD-ROM drive", DOV_SetWriteProtect('D', 1, 1)},
        {"no out", DOV_GetWriteProtect('E', nullptr)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, 20u) << c.what;
    EXPECT_EQ(DOV_GetWriteProtect('D', &value), 34u) << "the CD-ROM drive of a layout other than 21 and 28";
}

TEST_F(ProtectionApiTest, ThePParameterBlocksPasswordsAndResizes)
{
    BYTE value = 9;
    ASSERT_EQ(DOV_GetPartitionParam('E', &value), 0u);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(DOV_SetPartitionParam('E', 1, 1), 0u);
    ASSERT_EQ(DOV_GetPartitionParam('E', &value), 0u);
    EXPECT_EQ(value, 1);
    Sent("");
    EXPECT_EQ(DOV_SetPartitionParam('E', 1, 1), 0u);
    EXPECT_FALSE(Sent("ff8f")) << "already set: no authentication";

    const BYTE password[] = {'s', 'e', 'c', 'r', 'e', 't'};
    // Refused with 84 before the command that sets a password goes out, as the empty search for it
    // shows.
    EXPECT_EQ(DOV_SetPassword('E', 1, password, 6, 1, "RozazuRAZ", 1, 1), 84u);
    EXPECT_FALSE(Sent("ffa2"));
    EXPECT_EQ(DOV_ResizePartition('E', 5000, "RozazuRAZ", nullptr, nullptr, 0, 0), 84u);
    EXPECT_FALSE(Sent("ff22"));
    // The password call then succeeds on the same drive, so the parameter was what blocked it.
    ASSERT_EQ(DOV_SetPartitionParam('E', 0, 1), 0u);
    EXPECT_EQ(DOV_SetPassword('E', 1, password, 6, 0, "RozazuRAZ", 1, 1), 0u) << "cleared again";

    EXPECT_EQ(DOV_SetPartitionParam('E', 2, 1), 20u);
    EXPECT_EQ(DOV_SetPartitionParam('D', 1, 1), 20u) << "the CD-ROM drive";
    EXPECT_EQ(DOV_GetPartitionParam('E', nullptr), 20u);
}

TEST_F(ProtectionApiTest, LimitsAreTheDrivesMinimumsAndItsHidUnit)
{
    struct Case {
        DWORD kind, result, value;
    };
    // The drive's minimums: 2048 sectors for data, 64 for the CD-ROM; its "RD" page's unit.
    const Case cases[] = {{1, 0, 2048}, {3, 0, 64}, {4, 20, 0}, {0, 20, 0}};
    for (const Case& c : cases) {
        DWORD value = 0;
        EXPECT_EQ(DOV_GetPartitionLimits('E', c.kind, &value), c.result) << c.kind;
        EXPECT_EQ(value, c.value) << c.kind;
    }
    // Starts above the 0xFF allowed below, so an output left unwritten fails.
    DWORD unit = 0xFFFF;
    Sent("");
    EXPECT_EQ(DOV_GetPartitionLimits('E', 2, &unit), 0u);
    EXPECT_LE(unit, 0xFFu);
    // Three digits match any command from ff80 to ff8f, the authentication's ff8f among them.
    EXPECT_FALSE(Sent("ff8")) << "the unit needs no authentication";
    EXPECT_EQ(DOV_GetPartitionLimits('E', 1, nullptr), 20u);
}

}  // namespace
