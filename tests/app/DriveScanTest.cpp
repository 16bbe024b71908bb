// The refresh's work: drive strings, the version.ini gate, the scan and the in-use check.
#include <gtest/gtest.h>

#include "app/DriveManager.h"
#include "app/DriveString.h"
#include "app/RefreshJob.h"
#include "app/VersionIniGate.h"
#include "tests/app/FakeDriveSource.h"
#include "tests/app/FakeServerLink.h"
#include "tests/app/LibraryFolder.h"

namespace tolvane::test {
namespace {

// The CD-ROM letters are moved to the front one at a time, so the later one ends up first: "EFG"
// with F and G as CD-ROMs gives "GFE". The cut to nine letters comes before that move, since M,
// the tenth letter of "DEFGHIJKLMNO", is dropped even when it is the CD-ROM. Lower-case input
// comes out in upper case.
TEST(DriveString, PutsCdRomLettersFirstAndKeepsNineAtMost)
{
    struct Case {
        std::string letters, cdRoms, drive;
    };
    for (const Case& c : std::vector<Case>{{"EF", "F", "FE"},
                                           {"EFG", "FG", "GFE"},
                                           {"ef", "F", "FE"},
                                           {"DEFGHIJKLMNO", "", "DEFGHIJKL"},
                                           {"DEFGHIJKLMNO", "M", "DEFGHIJKL"},
                                           {"", "", ""}}) {
        const auto isCdRom = [&](char l) { return c.cdRoms.find(l) != std::string::npos; };
        EXPECT_EQ(BuildDriveString(c.letters, isCdRom), c.drive) << c.letters << " / " << c.cdRoms;
    }
}

// A string too short for its family gives '\0' and does not fall back: "G" with 0x6000 has no
// second letter, so G is not used.
TEST(DriveString, SessionLetterIsTheSecondForTheDiskFamilyElseTheFirst)
{
    EXPECT_EQ(SessionLetter("GH", 0x6000), 'H');
    EXPECT_EQ(SessionLetter("FE", 0x3111), 'F');
    EXPECT_EQ(SessionLetter("FE", 0x5304), 'F');
    EXPECT_EQ(SessionLetter("G", 0x6000), '\0');
    EXPECT_EQ(SessionLetter("", 0x3100), '\0');
}

// The key carries its trailing blank and is matched as plain text, so it is found inside
// "XSpecialBuildNo: " but not in "SpecialBuildNo:12". A lone line feed does not end a value. An
// absent key and an empty value both give "", so callers cannot tell them apart.
TEST(VersionIni, ValueFollowsTheFirstKeyUpToCrLfOrTheEnd)
{
    struct Case {
        const char* text;
        const char* value;
    };
    for (const Case& c : std::vector<Case>{{"SpecialBuildNo: 12\r\nDescription: x\r\n", "12"},
                                           {"Description: x\r\nSpecialBuildNo: 14", "14"},
                                           {"SpecialBuildNo: 10\r\nSpecialBuildNo: 12\r\n", "10"},
                                           {"XSpecialBuildNo: 16\r\n", "16"},
                                           {"SpecialBuildNo:12\r\n", ""},
                                           {"SpecialBuildNo: 12\nDescription: a\r\n", "12\nDescription: a"},
                                           {"SpecialBuildNo: \r\n", ""}}) {
        EXPECT_EQ(GetIniValue(c.text, "SpecialBuildNo: "), c.value) << c.text;
    }
}

TEST(VersionIni, ParsesTheThreeValuesAndTheBuildNumberAsAtoiDoes)
{
    // The key takes one of the two blanks, leaving " +20abc"; the number parse skips the other
    // blank, accepts the sign and stops at the "a", giving 20.
    const std::string text = "Description: Vardex drive\r\nVersion Number: 3.1.4\r\nSpecialBuildNo:  +20abc\r\n";
    VersionInfo info;
    EXPECT_TRUE(ParseVersionIni({text.begin(), text.end()}, info));
    EXPECT_TRUE(info.ok);
    EXPECT_EQ(info.SpecialBuildNo, 20);
    EXPECT_EQ(info.Description, "Vardex drive");
    EXPECT_EQ(info.VersionNumber, "3.1.4");

    // Text without digits, a number too large for an int, an empty file and a literal 0 all end
    // the same way: the parse fails and the build number is 0.
    for (const std::string bad : {"SpecialBuildNo: abc", "SpecialBuildNo: 99999999999", "", "SpecialBuildNo: 0"}) {
        VersionInfo none;
        EXPECT_FALSE(ParseVersionIni({bad.begin(), bad.end()}, none)) << bad;
        EXPECT_EQ(none.SpecialBuildNo, 0) << bad;
    }
}

TEST(VersionIni, AcceptsOnlyTheKnownBuildNumbers)
{
    for (int n : {2, 10, 12, 14, 16, 20, 22, 24, 30, 32}) EXPECT_TRUE(IsAcceptedBuildNumber(n)) << n;
    // The accepted numbers are a list and not a range or a parity rule: 18, 26 and 28 lie between
    // accepted even numbers and are refused.
    for (int n : {-12, 0, 1, 3, 11, 13, 18, 26, 28, 31, 33}) EXPECT_FALSE(IsAcceptedBuildNumber(n)) << n;
}

struct GateCase {
    const char* name;
    std::map<std::string, std::string> root;  // the CD letter's files
    bool passes;
    // googletest finds this friend by argument-dependent lookup and prints the case name in
    // failures instead of dumping the object, which may hold 64 KiB of text.
    friend void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }
};

class VersionIniGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(VersionIniGateTest, NeedsAnAcceptedBuildAndAnOnDriveProgram)
{
    FakeDriveSource source;
    source.files['F'] = GetParam().root;
    EXPECT_EQ(CheckVersionIni(source, 'F'), GetParam().passes);
}

const std::string kBuild12 = "SpecialBuildNo: 12\r\n";

// The size counts the build line itself: that line has 20 characters, so 64 KiB means 65516 blanks
// after it. The blanks follow the CR LF and leave the value at "12", so the size alone decides the
// result. A size below 20 would wrap the unsigned subtraction.
std::string PaddedTo(std::size_t size)
{
    return kBuild12 + std::string(size - kBuild12.size(), ' ');
}

// Most refused rows differ from a passing one in a single point, so a failure names the broken
// rule. The program files may be empty because the gate goes by their names. The last argument
// turns each case name into a test name, so names must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Roots, VersionIniGateTest,
    ::testing::Values(GateCase{"Build12WithOVDT3", {{"version.ini", kBuild12}, {"OVDT3.exe", ""}}, true},
                      GateCase{"Build13", {{"version.ini", "SpecialBuildNo: 13\r\n"}, {"OVDT3.exe", ""}}, false},
                      GateCase{"NoBlankAfterTheColon", {{"version.ini", "SpecialBuildNo:12\r\n"}, {"OVDT3.exe", ""}},
                               false},
                      GateCase{"LastLineWithoutCrLf",
                               {{"version.ini", "Description: x\r\nSpecialBuildNo: 32"}, {"OVDProS.exe", ""}}, true},
                      GateCase{"NamesInAnyCase", {{"VERSION.INI", kBuild12}, {"ovdh.EXE", ""}}, true},
                      GateCase{"NoVersionIni", {{"OVDT3.exe", ""}}, false},
                      GateCase{"NoOnDriveProgram", {{"version.ini", kBuild12}, {"Setup.exe", ""}}, false},
                      GateCase{"ProgramNameWithinALongerName", {{"version.ini", kBuild12}, {"OVDT3.exe.bak", ""}},
                               false},
                      GateCase{"VersionIniOf64KiB", {{"version.ini", PaddedTo(64 * 1024)}, {"OVDT3.exe", ""}}, true},
                      GateCase{"VersionIniOver64KiB", {{"version.ini", PaddedTo(64 * 1024 + 1)}, {"OVDT3.exe", ""}},
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

// The size rows above show what is refused, not how much was requested; the limit passed to the
// read is checked here, 65536 bytes.
TEST(VersionIniGate, AsksForNoMoreThan64KiB)
{
    FakeDriveSource source;
    source.files['F'] = {{"version.ini", kBuild12}, {"OVDT3.exe", ""}};
    ASSERT_TRUE(CheckVersionIni(source, 'F'));
    EXPECT_EQ(source.askedMaxBytes, 64u * 1024u);
}

class DriveScan : public ::testing::Test {
protected:
    FakeDriveSource source_;
    FakeServerLink server_;
    LibraryFolder folder_;
    // Declared last because it is built from the three members above; it is also destroyed first,
    // while they still exist.
    DriveManager manager_{source_, server_, folder_.Path()};
};

TEST_F(DriveScan, AdmitsTheMakersDrivesThatPassTheGateInScanOrder)
{
    // The scanner's letters "EF" with F as CD-ROM become "FE", and "HG" below becomes "GH". The
    // rejected drives sit between the admitted ones, so the result also shows that skipping them
    // keeps the order.
    source_.AddDrive(0x3111, "EF", 'F');
    source_.drives.push_back({0x1234, 0x3111, "K"});  // another maker
    source_.drives.push_back({0x5C2E, 0x1234, "L"});  // another product
    source_.drives.push_back({0x5C2E, 0x5104, ""});   // no letter
    source_.drives.push_back({0x5C2E, 0x3100, "M"});  // no version.ini
    source_.AddDrive(0x6000, "HG", 'G');
    source_.AddDrive(0x5304, "IJ");

    std::vector<std::string> drives;
    ASSERT_TRUE(manager_.Scan(drives));
    EXPECT_EQ(drives, (std::vector<std::string>{"FE", "GH", "IJ"}));
    EXPECT_EQ(manager_.ProductIdOf("FE"), 0x3111u);
    EXPECT_EQ(manager_.ProductIdOf("GH"), 0x6000u);
    // A drive that was scanned but not admitted has product ID 0, the answer for an unknown drive.
    EXPECT_EQ(manager_.ProductIdOf("M"), 0u);
    EXPECT_TRUE(manager_.HasFingerprintDrive());
}

TEST_F(DriveScan, FingerprintDriveStaysSeenAfterItIsUnplugged)
{
    source_.AddDrive(0x5304, "IJ");
    std::vector<std::string> drives;
    ASSERT_TRUE(manager_.Scan(drives));
    source_.drives.clear();
    // The vector still holds "IJ" here, so the empty result shows that a scan replaces the
    // caller's list rather than adding to it. The fingerprint flag lives in the manager and is not
    // reset by that scan.
    ASSERT_TRUE(manager_.Scan(drives));
    EXPECT_TRUE(drives.empty());
    EXPECT_TRUE(manager_.HasFingerprintDrive());
}

TEST_F(DriveScan, RefreshTellsAFailedScanAndAnEmptyOne)
{
    source_.scanFails = true;
    RefreshResult failed = RefreshDrives(manager_);
    EXPECT_EQ(failed.infoText, "Failed to enumerate USB devices.");
    EXPECT_TRUE(failed.drives.empty());

    source_.scanFails = false;
    RefreshResult none = RefreshDrives(manager_);
    EXPECT_EQ(none.infoText, "Connect Vardex drive(s)\nand click <Refresh Drives>");
    EXPECT_TRUE(none.drives.empty());
}

TEST_F(DriveScan, InUseFlagsComeFromEachDrivesPasswordMode)
{
    folder_.InstallWrapper("DWOv3111");
    folder_.InstallWrapper("DWOvHdd_hid");
    folder_.InstallHiddenApi();
    folder_.SetScenario({{"devices", {"FE", "GH", "KL"}}});
    // The state is keyed by session letter: F is the first letter of "FE", while H is the second
    // of "GH", as 0x6000 requires. Only F has a password mode other than NONE, so only "FE" counts
    // as in use. A missing property or library gives false and still leaves the drive listed.
    folder_.SetHiddenState({{"drives", {{"F", {{"2", "MASTER_AND_DEFAULT"}}}, {"H", {{"2", "NONE"}}}}}});
    source_.AddDrive(0x3111, "EF", 'F');
    source_.AddDrive(0x6000, "HG", 'G');
    source_.AddDrive(0x3111, "LK", 'K');  // property 2 not set
    source_.AddDrive(0x5104, "MN");       // no wrapper library for its family

    const RefreshResult result = RefreshDrives(manager_);
    EXPECT_EQ(result.infoText, "");
    EXPECT_EQ(result.drives, (std::vector<std::string>{"FE", "GH", "KL", "MN"}));
    EXPECT_EQ(result.inUse, (std::vector<bool>{true, false, false, false}));
}

}  // namespace
}  // namespace tolvane::test
