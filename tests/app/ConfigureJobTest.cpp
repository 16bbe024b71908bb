// The configure run over the test wrapper, the fake settings library and a scripted
// server: result lines, the order of the steps and the enrolment URL.
#include <gtest/gtest.h>

#include "app/ConfigureJob.h"
#include "tests/app/FakeDriveSource.h"
#include "tests/app/FakeServerLink.h"
#include "tests/app/LibraryFolder.h"

namespace tolvane::test {
namespace {

using Lines = std::vector<std::string>;
using Reply = FakeServerLink::Reply;
// The literal is above the largest int, so it has an unsigned type; the cast turns it into the
// negative status that a reply carries.
constexpr int kHttpStatusFailure = static_cast<int>(0x80040602);

class ConfigureRun : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so each test can rely on the three
    // drives being known to the manager. The scenario then names the same three for the wrapper
    // library, with one serial, vendor and product for all of them.
    void SetUp() override
    {
        source_.AddDrive(0x3111, "EF", 'F');
        source_.AddDrive(0x5304, "IJ");
        source_.AddDrive(0x6000, "HG", 'G');
        std::vector<std::string> drives;
        ASSERT_TRUE(manager_.Scan(drives));
        // The scan puts the letter given as third argument first: "EF" with 'F' becomes "FE" and
        // "HG" with 'G' becomes "GH", while "IJ" without one keeps its order. The requests and the
        // result lines below use these names.
        ASSERT_EQ(drives, (Lines{"FE", "IJ", "GH"}));
        folder_.SetScenario(
            {{"devices", {"FE", "IJ", "GH"}}, {"serial", "SN-1"}, {"vendor", "Vardex"}, {"product", "Secure Drive"}});
    }
    // Kept out of SetUp so that a test can also run with no library in the folder. The three
    // wrappers serve the products 0x3111, 0x5304 and 0x6000 in that order, and one settings
    // library serves them all.
    void InstallLibraries() const
    {
        for (const char* family : {"DWOv3111", "DWOv5304", "DWOvHdd_hid"}) folder_.InstallWrapper(family);
        folder_.InstallHiddenApi();
    }
    // The server name is passed with a blank on each side; the URLs expected further down have
    // none, so every run also checks that the blanks are dropped.
    Lines Run(const ConfigureRequest& request) { return ConfigureDrives(manager_, request, " ovms.example.test "); }

    LibraryFolder folder_;
    FakeDriveSource source_;
    FakeServerLink server_;
    // Declared last because it is built from the source, the server and the folder: members are
    // constructed in order of declaration and destroyed in reverse, so the manager goes before
    // what it refers to.
    DriveManager manager_{source_, server_, folder_.Path()};
};

// The ID is "ORG-1" for every request. The mode goes with autoscan: 1 turns it on, 0 turns it off
// and 2 leaves it to the user by wiping the property.
ConfigureRequest Request(Lines drives, bool enrol, bool av, bool autoscan = false, int mode = 0)
{
    return {std::move(drives), enrol, "ORG-1", av, autoscan, mode};
}

// One run and the exact lines it must give. A key in forced is the library call and the property
// number, such as "SetStringProperty 14", and its value is what that call then returns. GoogleTest
// finds PrintTo through the argument's type and prints the case's name instead of its raw bytes.
struct LineCase {
    const char* name;
    ConfigureRequest request;
    std::vector<Reply> replies;
    nlohmann::json forced;  // the settings library's forced results
    Lines lines;
    friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class ResultLines : public ConfigureRun, public ::testing::WithParamInterface<LineCase> {};

// The lines are compared whole, so trailing blanks count: "Registration failed.  " ends in two,
// "Register failed. " in one. Forced results and replies have to be in place before the run, which
// opens its sessions and calls the server itself.
TEST_P(ResultLines, CarryEachOptionsSentencesWithTheirBlanks)
{
    InstallLibraries();
    folder_.SetHiddenState({{"results", GetParam().forced}});
    server_.SetReplies(GetParam().replies);
    EXPECT_EQ(Run(GetParam().request), GetParam().lines);
}

// An explicit empty object, since a default-constructed json value would be null rather than a set
// of results with nothing in it.
const nlohmann::json kNone = nlohmann::json::object();

// Each line is the drive's name, four blanks, then the sentences for enrolment, AV and autoscan.
// The status outranks the text: a failed one gives "Register failed." even with "Code accepted".
// The text must match whole, so a trailing line feed fails it. The code alone doesn't settle a
// failure's wording: -4 on property 14 adds nothing, but -4 on 118 reports new settings because 14
// was already written. A positive result from the write of 14 counts as enabled, and a successful
// autoscan mode 2 adds no sentence.
INSTANTIATE_TEST_SUITE_P(
    Replies, ResultLines,
    ::testing::Values(
        LineCase{"AcceptedWithAV", Request({"FE"}, true, true), {{0, "Code accepted"}}, kNone,
                 {"FE    Registration successful. OVMS enabled.  AV disabled.  "}},
        LineCase{"AlreadyRegistered", Request({"FE"}, true, false), {{0, "Code already registered"}}, kNone,
                 {"FE    Drive already registered. OVMS enabled.  "}},
        LineCase{"UnknownId", Request({"FE"}, true, false), {{0, "Code not found"}}, kNone,
                 {"FE    Invalid OVMS ID.  "}},
        LineCase{"ReplyWithALineFeed", Request({"FE"}, true, false), {{0, "Code accepted\n"}}, kNone,
                 {"FE    Registration failed.  "}},
        LineCase{"EmptyReply", Request({"FE"}, true, false), {{0, ""}}, kNone, {"FE    Registration failed.  "}},
        LineCase{"HttpStatusFailure", Request({"FE"}, true, true), {{kHttpStatusFailure, "Code accepted"}}, kNone,
                 {"FE    Register failed. AV disabled.  "}},
        // A failure that may have taken says what the drive may hold, for every family alike:
        // the new settings when a write of the step took or the failed one may have reached the
        // drive (-5), and the new protection too when the library may have changed it (-9).
        LineCase{"ManagementStepFails", Request({"FE"}, true, false), {{0, "Code accepted"}},
                 {{"SetStringProperty 14", -5}},
                 {"FE    Registration successful. Failed to enable OVMS on the drive. The hidden area's new settings "
                  "may be in force.  "}},
        LineCase{"ManagementStepFailsWithNothingWritten", Request({"FE"}, true, false), {{0, "Code accepted"}},
                 {{"SetStringProperty 14", -4}},
                 {"FE    Registration successful. Failed to enable OVMS on the drive.  "}},
        LineCase{"DiskManagementStepFailsAtItsSecondWrite", Request({"GH"}, true, false), {{0, "Code accepted"}},
                 {{"SetStringProperty 118", -4}},
                 {"GH    Registration successful. Failed to enable OVMS on the drive. The hidden area's new settings "
                  "may be in force.  "}},
        LineCase{"FingerprintManagementStepFailsAtItsSecondWriteAfterProtectionChanged", Request({"IJ"}, true, false),
                 {{0, "Code accepted"}}, {{"SetStringProperty 118", -9}},
                 {"IJ    Registration successful. Failed to enable OVMS on the drive. The hidden area's new settings "
                  "may be in force. The hidden area's new protection may be in force.  "}},
        LineCase{"PositiveFirstWriteCountsAsEnabled", Request({"FE"}, true, false), {{0, "Code accepted"}},
                 {{"SetStringProperty 14", 3}}, {"FE    Registration successful. OVMS enabled.  "}},
        LineCase{"AntiMalwareFails", Request({"FE"}, false, true), {}, {{"SetStringProperty 98", -5}},
                 {"FE    Failed to disable AV. The hidden area's new settings may be in force.  "}},
        LineCase{"AntiMalwareFailsWithNothingWritten", Request({"GH"}, false, true), {}, {{"SetStringProperty 98", -4}},
                 {"GH    Failed to disable AV.  "}},
        LineCase{"ManagementStepFailsAfterProtectionChanged", Request({"FE"}, true, false), {{0, "Code accepted"}},
                 {{"SetStringProperty 14", -9}},
                 {"FE    Registration successful. Failed to enable OVMS on the drive. The hidden area's new settings "
                  "may be in force. The hidden area's new protection may be in force.  "}},
        LineCase{"AntiMalwareFailsAfterProtectionChanged", Request({"FE"}, false, true), {},
                 {{"SetStringProperty 98", -9}},
                 {"FE    Failed to disable AV. The hidden area's new settings may be in force. The hidden area's new "
                  "protection may be in force.  "}},
        LineCase{"AutoscanFailsAfterProtectionChanged", Request({"IJ"}, false, false, true, 1), {},
                 {{"SetStringProperty 188", -9}},
                 {"IJ    Failed to enable fingerprint autoscan. The hidden area's new settings may be in force. The "
                  "hidden area's new protection may be in force.  "}},
        LineCase{"AutoscanWipeMayHaveTaken", Request({"IJ"}, false, false, true, 2), {}, {{"WipeProperty 188", -5}},
                 {"IJ    Failed to enable fingerprint autoscan. The hidden area's new settings may be in force.  "}},
        LineCase{"AutoscanNotApplicable", Request({"FE"}, false, false, true, 1), {}, kNone,
                 {"FE    Autoscan setting not applicable "}},
        LineCase{"AutoscanEnabled", Request({"IJ"}, false, false, true, 1), {}, kNone,
                 {"IJ    Fingerprint autoscan enabled.  "}},
        LineCase{"AutoscanDisabled", Request({"IJ"}, false, false, true, 0), {}, kNone,
                 {"IJ    Fingerprint autoscan disabled.  "}},
        LineCase{"AutoscanLeftToTheUser", Request({"IJ"}, false, false, true, 2), {}, kNone, {"IJ    "}},
        LineCase{"AutoscanFails", Request({"IJ"}, false, false, true, 2), {}, {{"WipeProperty 188", -2}},
                 {"IJ    Failed to enable fingerprint autoscan.  "}},
        LineCase{"NoOption", Request({"FE"}, false, false), {}, kNone, {"FE    "}},
        LineCase{"TwoDrivesEveryOption", Request({"FE", "IJ"}, true, true, true, 1), {{0, "Code accepted"}}, kNone,
                 {"FE    Registration successful. OVMS enabled.  AV disabled.  Autoscan setting not applicable ",
                  "IJ    Registration successful. OVMS enabled.  AV disabled.  Fingerprint autoscan enabled.  "}},
        LineCase{"RaisingEnrolmentDoesNotStopTheRun", Request({"FE", "IJ"}, true, false),
                 {{0, "", true}, {0, "Code accepted"}}, kNone,
                 {"FE    Register failed. ", "IJ    Registration successful. OVMS enabled.  "}}),
    [](const auto& info) { return std::string(info.param.name); });

// Enrolment and its OVMS writes finish for FE and then IJ before AV starts over both, and autoscan
// comes last. One scripted reply serves both enrolments.
TEST_F(ConfigureRun, OptionsRunOneAfterAnotherOverAllDrivesInListOrder)
{
    InstallLibraries();
    server_.SetReplies({{0, "Code accepted"}});
    Run(Request({"FE", "IJ"}, true, true, true, 1));
    Lines steps;
    // Keeps the calls that begin with either prefix, which drops the wrapper's calls, the property
    // reads and the wipes made on closing, and leaves just the order of bindings and writes.
    for (const std::string& call : folder_.TakeCalls()) {
        if (call.rfind("Hidden.Initialize", 0) == 0 || call.rfind("Hidden.Set", 0) == 0) steps.push_back(call);
    }
    // Every step binds the settings library anew, to the first letter of the drive's name.
    // Enrolment takes two bindings per drive, one before the request and one for the OVMS writes.
    // FE has none for autoscan, as the setting doesn't apply to its family.
    EXPECT_EQ(steps, (Lines{"Hidden.Initialize(F)",  // enrol FE
                            "Hidden.Initialize(F)", "Hidden.SetStringProperty(14,true)",
                            "Hidden.SetStringProperty(118,VNA)",
                            "Hidden.Initialize(I)",  // enrol IJ
                            "Hidden.Initialize(I)", "Hidden.SetStringProperty(14,true)",
                            "Hidden.SetStringProperty(118,VNA)", "Hidden.Initialize(F)",
                            "Hidden.SetStringProperty(98,false)", "Hidden.Initialize(I)",
                            "Hidden.SetStringProperty(98,false)", "Hidden.Initialize(I)",
                            "Hidden.SetStringProperty(188,true)"}));
    EXPECT_EQ(server_.Urls().size(), 2u);
}

// Three options give IJ two failure sentences: enrolment adds none and sends no request. FE still
// gets the autoscan sentence, so that answer doesn't depend on a library being loaded.
TEST_F(ConfigureRun, WithoutWrapperLibrariesTheDeviceStepsFailToInitializeAndNothingIsSent)
{
    EXPECT_EQ(Run(Request({"FE", "IJ"}, true, true, true, 1)),
              (Lines{"FE    Failed to initialize device. Autoscan setting not applicable ",
                     "IJ    Failed to initialize device. Failed to initialize device. "}));
    EXPECT_TRUE(server_.Urls().empty());
}

// The product number appears as bare hex digits, 6000, and the blank in "Secure Drive" becomes
// %20. The fake server keeps the URLs of both runs, so one comparison covers them.
TEST_F(ConfigureRun, EnrolmentUrlKeepsTheIdAndSerialAndEncodesVendorAndProduct)
{
    InstallLibraries();
    server_.SetReplies({{0, "Code accepted"}});
    ConfigureRequest request = Request({"GH"}, true, false);
    Run(request);
    // An empty ID doesn't stop the request: its path segment stays in place but empty, which gives
    // the "enroll//5C2E" of the second URL.
    request.hostedId = "";  // an ID of blanks, as the dialog trims it
    Run(request);
    EXPECT_EQ(server_.Urls(),
              (Lines{"https://ovms.example.test/app.php/device/enroll/ORG-1/5C2E/6000/SN-1/Vardex/Secure%20Drive/"
                     "TolvaneClient",
                     "https://ovms.example.test/app.php/device/enroll//5C2E/6000/SN-1/Vardex/Secure%20Drive/"
                     "TolvaneClient"}));
}

// With an empty serial the enrolment is passed over without a sentence, and the OVMS step with it,
// while AV still runs. No reply is scripted because no request may go out.
TEST_F(ConfigureRun, DriveWithoutASerialIsNotEnrolled)
{
    InstallLibraries();
    folder_.SetScenario({{"devices", {"FE"}}, {"serial", ""}});
    EXPECT_EQ(Run(Request({"FE"}, true, true)), Lines{"FE    AV disabled.  "});
    EXPECT_TRUE(server_.Urls().empty());
}

// Both runs share one manager, so sentences kept from the first would turn up ahead of "AV
// disabled." in the second.
TEST_F(ConfigureRun, ASecondRunShowsNothingOfTheFirst)
{
    InstallLibraries();
    server_.SetReplies({{0, "Code accepted"}});
    Run(Request({"FE"}, true, false));
    EXPECT_EQ(Run(Request({"FE"}, false, true)), Lines{"FE    AV disabled.  "});
}

}  // namespace
}  // namespace tolvane::test
