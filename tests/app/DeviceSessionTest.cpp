// Device sessions over the test wrapper and the fake settings library, each test with
// its own library folder; both libraries record their calls to one log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "app/DeviceSession.h"
#include "app/LoaderLog.h"
#include "platform/Library.h"
#include "tests/app/LibraryFolder.h"

namespace tolvane::test {
namespace {

using Calls = std::vector<std::string>;
// The log of a wrapper opened for letter H. Calls to the settings library carry the prefix
// "Hidden." in the same log, so the order between the two libraries can be checked as well.
const Calls kWrapperOpened{"Create()", "Initialize(NULL)", "GetDeviceList(ptr)", "SetActiveDevice(H)"};
// Comes after the device is made active, and once the settings library has loaded: when that
// library can't be loaded, neither of these calls is logged.
const Calls kHiddenBound{"GetActiveDriveLetter()", "Hidden.Initialize(H)"};
// The wipe needs the settings library still bound, so it precedes the release, and the wrapper
// goes last. An open that fails before the binding leaves just the Destroy() of this list.
const Calls kClosed{"Hidden.WipeProperty(204)", "Hidden.ReleaseHidenApi()", "Destroy()"};

// Appends the parts in the order given, so an expected log reads as the phases of a session, for
// instance kClosed followed by kWrapperOpened and kHiddenBound for a reopening.
Calls Join(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class DeviceSessionTest : public ::testing::Test {
protected:
    // Every test starts from a folder in which opening product 0x6000 at letter H succeeds; a
    // failure case then spoils one thing in it. The paths are kept to ask the platform layer later
    // whether these very files are loaded.
    void SetUp() override
    {
        wrapperPath_ = folder_.InstallWrapper("DWOvHdd_hid");
        hiddenPath_ = folder_.InstallHiddenApi();
        folder_.SetScenario({{"devices", {"GH"}}});
    }

    bool AnyLibraryLoaded() const
    {
        return platform::IsLibraryLoaded(wrapperPath_) || platform::IsLibraryLoaded(hiddenPath_);
    }
    std::string Dir() const { return folder_.Path().string(); }

    LibraryFolder folder_;
    std::filesystem::path wrapperPath_, hiddenPath_;
    // The loader's log is reached through a static call and so outlives a single test. The text
    // taken at the fixture's construction, before SetUp, lets a test compare just the lines added
    // since.
    const std::string logBefore_ = LoaderLog::Text();
};

// The inner scope ends the session before the last checks. TakeCalls() hands over the log and
// empties it, so the second comparison sees the closing calls alone. A successful session must
// also leave no line in the loader's log.
TEST_F(DeviceSessionTest, OpensInOrderAndClosesInReverseWipingProperty204)
{
    {
        DeviceSession session(folder_.Path());
        ASSERT_EQ(session.Open(0x6000, 'H'), 0);
        EXPECT_TRUE(session.IsReady());
        EXPECT_TRUE(platform::IsLibraryLoaded(wrapperPath_));
        EXPECT_TRUE(platform::IsLibraryLoaded(hiddenPath_));
        EXPECT_EQ(folder_.TakeCalls(), Join({kWrapperOpened, kHiddenBound}));
    }  // the destructor closes
    EXPECT_EQ(folder_.TakeCalls(), kClosed);
    EXPECT_FALSE(AnyLibraryLoaded());
    EXPECT_TRUE(LoaderLinesSince(logBefore_).empty());
}

TEST_F(DeviceSessionTest, ClosingAnEmptySessionDoesNothing)
{
    DeviceSession session(folder_.Path());
    session.Close();
    EXPECT_TRUE(folder_.TakeCalls().empty());
}

// The first opening's calls are dropped, so the log compared starts with the second Open. It must
// show the complete closing before the new Create(): two wrappers at once would put Create() ahead
// of Destroy().
TEST_F(DeviceSessionTest, ReopeningClosesTheEarlierSessionThroughItsOwnEntriesFirst)
{
    DeviceSession session(folder_.Path());
    ASSERT_EQ(session.Open(0x6000, 'H'), 0);
    folder_.TakeCalls();
    ASSERT_EQ(session.Open(0x6000, 'H'), 0);
    EXPECT_EQ(folder_.TakeCalls(), Join({kClosed, kWrapperOpened, kHiddenBound}));
}

// The product is matched to a family before any library is looked for, so an unknown one returns 1
// with neither a library call nor a loader line.
TEST_F(DeviceSessionTest, ProductOutsideTheFamiliesLoadsAndLogsNothing)
{
    DeviceSession session(folder_.Path());
    EXPECT_EQ(session.Open(0x1234, 'H'), 1);
    EXPECT_TRUE(folder_.TakeCalls().empty());
    EXPECT_TRUE(LoaderLinesSince(logBefore_).empty());
}

// The three wrapper calls give back no status here, and Open takes that for success. Only a status
// that reports a failure stops it, as the InitializeFails case shows with code 3.
TEST_F(DeviceSessionTest, AbsentStatusesAndTheirOperationsCountAsOk)
{
    folder_.SetScenario({{"devices", {"GH"}}, {"nullStatus", {"Initialize", "GetDeviceList", "SetActiveDevice"}}});
    DeviceSession session(folder_.Path());
    EXPECT_EQ(session.Open(0x6000, 'H'), 0);
}

// One way for Open to fail. The arrange function changes the folder that SetUp has made complete,
// and the two lists say what the loader must log and how far the library calls may get.
struct FailedOpen {
    const char* name;
    std::function<void(const LibraryFolder&)> arrange;
    Calls log;    // "<dir>" stands for the library folder
    Calls calls;  // what the libraries saw
    friend void PrintTo(const FailedOpen& c, std::ostream* os) { *os << c.name; }
};

class DeviceSessionFailures : public DeviceSessionTest, public ::testing::WithParamInterface<FailedOpen> {};

TEST_P(DeviceSessionFailures, LeaveTheSessionEmptyWithBothLibrariesUnloaded)
{
    GetParam().arrange(folder_);
    // GTEST_SKIP inside an arrange function returns from that function alone, so the test has to
    // ask for itself whether to go on.
    if (IsSkipped()) return;  // an arrangement this user cannot make
    DeviceSession session(folder_.Path());
    // The result is 1 whatever went wrong: the wrapper's own codes 3, 5 and 6 in the cases below
    // don't come through.
    EXPECT_EQ(session.Open(0x6000, 'H'), 1);
    EXPECT_FALSE(session.IsReady());
    EXPECT_FALSE(AnyLibraryLoaded());
    Calls log;
    for (std::string line : GetParam().log) {
        // Repeats until no mark is left, since a line may hold several: the refusal of a
        // group-writable folder names the library and then the folder. The 5 is the length of
        // "<dir>".
        for (auto at = line.find("<dir>"); at != std::string::npos; at = line.find("<dir>")) line.replace(at, 5, Dir());
        log.push_back(line);
    }
    // Lines must agree in number, order and wording, so a changed message in the loader needs the
    // same change in the table.
    EXPECT_EQ(LoaderLinesSince(logBefore_), log);
    EXPECT_EQ(folder_.TakeCalls(), GetParam().calls);
}

// The cases follow the order of Open's steps. Once Create() has given a wrapper, each failure must
// end in Destroy(), and the settings library sees no call in any of them. A missing export is
// logged for each name, so a library with neither gives two such lines. A letter that no device
// holds fails without a loader line.
INSTANTIATE_TEST_SUITE_P(
    Opens, DeviceSessionFailures,
    ::testing::Values(
        FailedOpen{"NoWrapperLibrary",
                   [](const LibraryFolder& f) {
                       std::filesystem::remove(f.Path() / "libDWOvHdd_hid.so");
                   },
                   {"Failed to load library: <dir>/libDWOvHdd_hid.so"},
                   {}},
        FailedOpen{"WrapperLibraryWithoutDestroy",
                   [](const LibraryFolder& f) {
                       // Both exports are looked up before either is used: the expected calls lack
                       // even Create(), so no wrapper comes into being that couldn't be destroyed
                       // again.
                       f.Install(WRAPPER_WITHOUT_DESTROY_LIBRARY, "DWOvHdd_hid");
                   },
                   {"failed to get DestroyIDeviceWrapper symbol", "failed to create device wrapper"},
                   {}},
        FailedOpen{"WrapperLibraryWithoutEitherExport",
                   [](const LibraryFolder& f) { f.Install(FAKE_HIDDENAPI_LIBRARY, "DWOvHdd_hid"); },
                   {"failed to get CreateIDeviceWrapper symbol", "failed to get DestroyIDeviceWrapper symbol",
                    "failed to create device wrapper"},
                   {}},
        FailedOpen{"NullWrapper",
                   [](const LibraryFolder& f) {
                       // A null wrapper leaves nothing to destroy, so the log must stay empty.
                       f.SetScenario({{"devices", {"GH"}}, {"createFails", true}});
                   },
                   {"failed to create device wrapper"},
                   {}},
        FailedOpen{"InitializeFails",
                   [](const LibraryFolder& f) {
                       f.SetScenario({{"devices", {"GH"}}, {"fail", {{"Initialize", 3}}}});
                   },
                   {"failed to initialize device wrapper"},
                   {"Create()", "Initialize(NULL)", "Destroy()"}},
        FailedOpen{"GetDeviceListFails",
                   [](const LibraryFolder& f) {
                       f.SetScenario({{"devices", {"GH"}}, {"fail", {{"GetDeviceList", 5}}}});
                   },
                   {"failed to get device list"},
                   {"Create()", "Initialize(NULL)", "GetDeviceList(ptr)", "Destroy()"}},
        FailedOpen{"NoDeviceHoldsTheLetter",
                   [](const LibraryFolder& f) { f.SetScenario({{"devices", {"GJ", "KL"}}}); },
                   {},
                   {"Create()", "Initialize(NULL)", "GetDeviceList(ptr)", "Destroy()"}},
        FailedOpen{"NoDeviceList",
                   [](const LibraryFolder& f) {
                       // A null list is treated like one without the letter: result 1, no loader
                       // line, wrapper destroyed.
                       f.SetScenario({{"devices", {"GH"}}, {"nullList", true}});
                   },
                   {},
                   {"Create()", "Initialize(NULL)", "GetDeviceList(ptr)", "Destroy()"}},
        FailedOpen{"SetActiveDeviceFailsAndNoLaterDeviceIsTried",
                   [](const LibraryFolder& f) {
                       // Both devices hold letter H. The first match is final, so its failure must
                       // not lead to a second SetActiveDevice(H).
                       f.SetScenario({{"devices", {"GH", "IH"}}, {"fail", {{"SetActiveDevice", 6}}}});
                   },
                   {"failed to set active device"},
                   {"Create()", "Initialize(NULL)", "GetDeviceList(ptr)", "SetActiveDevice(H)", "Destroy()"}},
        // A library runs with the program's rights: one that others could have put there or
        // changed is refused before it is loaded, with the reason.
        FailedOpen{"WrapperInAGroupWritableFolder",
                   [](const LibraryFolder& f) {
                       // The library's own mode stays as it was; the folder's alone must be enough
                       // for the refusal, because whoever may write to a folder can replace the
                       // files in it.
                       std::filesystem::permissions(f.Path(), std::filesystem::perms::group_write,
                                                    std::filesystem::perm_options::add);
                   },
                   {"Failed to load library: <dir>/libDWOvHdd_hid.so",
                    "library <dir>/libDWOvHdd_hid.so is refused: folder <dir> is writable by group or others"},
                   {}},
        FailedOpen{"WrapperWritableByOthers",
                   [](const LibraryFolder& f) {
                       std::filesystem::permissions(f.Path() / "libDWOvHdd_hid.so", std::filesystem::perms::others_write,
                                                    std::filesystem::perm_options::add);
                   },
                   {"Failed to load library: <dir>/libDWOvHdd_hid.so",
                    "library <dir>/libDWOvHdd_hid.so is writable by group or others: chmod go-w "
                    "<dir>/libDWOvHdd_hid.so"},
                   {}},
        FailedOpen{"WrapperOfAnotherUser",
                   [](const LibraryFolder& f) {
                       // Giving a file to another uid takes root, so other users skip the case
                       // instead of failing at chown. The -1 in the call leaves the file's group
                       // alone.
                       if (geteuid() != 0) GTEST_SKIP() << "only root gives a file away";
                       ASSERT_EQ(chown((f.Path() / "libDWOvHdd_hid.so").c_str(), 65534, static_cast<gid_t>(-1)), 0);
                   },
                   {"Failed to load library: <dir>/libDWOvHdd_hid.so",
                    "library <dir>/libDWOvHdd_hid.so is owned by uid 65534, neither root nor the running user: "
                    "chown root <dir>/libDWOvHdd_hid.so"},
                   {}},
        // A link leads wherever its target's owner moves it: none is taken.
        FailedOpen{"SettingsLibraryLinkedIntoAGroupWritableFolder",
                   [](const LibraryFolder& f) {
                       const auto elsewhere = f.Path() / "elsewhere";
                       std::filesystem::create_directory(elsewhere);
                       // Without an option argument the permissions are replaced, not added to,
                       // which makes the folder 0770. The link is refused for being a link, before
                       // its target's folder matters to the message.
                       std::filesystem::permissions(elsewhere, std::filesystem::perms::owner_all |
                                                                   std::filesystem::perms::group_all);
                       // The library must move away first: create_symlink fails when the name is
                       // already taken. The wrapper has been opened by the time this library is
                       // looked at, hence the Destroy() in the calls.
                       std::filesystem::rename(f.Path() / "libOrvHiddenApi.so", elsewhere / "libOrvHiddenApi.so");
                       std::filesystem::create_symlink(elsewhere / "libOrvHiddenApi.so", f.Path() / "libOrvHiddenApi.so");
                   },
                   {"Failed to load library: <dir>/libOrvHiddenApi.so",
                    "library <dir>/libOrvHiddenApi.so is a symbolic link, not a regular file"},
                   Join({kWrapperOpened, {"Destroy()"}})},
        // The loader would wait on a FIFO for ever: it never sees one.
        FailedOpen{"WrapperIsAFifo",
                   [](const LibraryFolder& f) {
                       // mkfifo fails on an existing name, so the library goes first. Mode 0600
                       // leaves the file's type as the one ground for refusal.
                       std::filesystem::remove(f.Path() / "libDWOvHdd_hid.so");
                       ASSERT_EQ(mkfifo((f.Path() / "libDWOvHdd_hid.so").c_str(), 0600), 0);
                   },
                   {"Failed to load library: <dir>/libDWOvHdd_hid.so",
                    "library <dir>/libDWOvHdd_hid.so is a FIFO, not a regular file"},
                   {}},
        FailedOpen{"NoSettingsLibrary",
                   [](const LibraryFolder& f) {
                       std::filesystem::remove(f.Path() / "libOrvHiddenApi.so");
                   },
                   {"Failed to load library: <dir>/libOrvHiddenApi.so"},
                   Join({kWrapperOpened, {"Destroy()"}})},
        FailedOpen{"SettingsLibraryWithoutOneName",
                   [](const LibraryFolder& f) {
                       // A single missing name spoils the whole set: the settings library is
                       // unloaded again and the wrapper destroyed, with no call made through the
                       // names that were found.
                       f.Install(FAKE_HIDDENAPI_WITHOUT_GET_FLUSH_LIBRARY, "OrvHiddenApi");
                   },
                   {"failed to get at list a symbol from DeviceWrapper",
                    "failed to get symbols from Orv Hidden API dynamic library"},
                   Join({kWrapperOpened, {"Destroy()"}})}),
    [](const auto& info) { return std::string(info.param.name); });

// The written list holds the calls that the step itself makes; the test adds the closing calls to
// it.
struct PropertyStep {
    const char* name;
    nlohmann::json forced;
    std::function<int(DeviceSession&)> step;
    int result;
    Calls written;
    friend void PrintTo(const PropertyStep& c, std::ostream* os) { *os << c.name; }
};

// Fits the member, which also reports through a reference whether its first write took, to the
// one-argument shape of PropertyStep::step. The flag is dropped, as these tests look at the result
// and the log.
int EnableOVMS(DeviceSession& session)
{
    bool enabledWritten = false;
    return session.EnableOVMS(enabledWritten);
}

class DeviceSessionSteps : public DeviceSessionTest, public ::testing::WithParamInterface<PropertyStep> {};

// The log is taken after the inner scope has destroyed the session, so each case also proves that
// a failed step is followed by the normal closing. Taking it once before the step removes the
// opening calls.
TEST_P(DeviceSessionSteps, WriteTheirPropertiesAndReturnTheLibrarysResult)
{
    folder_.SetHiddenState({{"results", GetParam().forced}});
    {
        DeviceSession session(folder_.Path());
        ASSERT_EQ(session.Open(0x6000, 'H'), 0);
        folder_.TakeCalls();
        EXPECT_EQ(GetParam().step(session), GetParam().result);
    }
    EXPECT_EQ(folder_.TakeCalls(), Join({GetParam().written, kClosed}));
}

// EnableOVMS writes 118 only after the write of 14 has returned exactly 0: a 7 ends the step just
// as -5 does, and either is returned as it is. SetAutoscan turns 1 into "true" and 0 into "false",
// and for 2 wipes the property instead of writing it.
INSTANTIATE_TEST_SUITE_P(
    Properties, DeviceSessionSteps,
    ::testing::Values(
        PropertyStep{"EnableOVMS", nlohmann::json::object(), EnableOVMS, 0,
                     {"Hidden.SetStringProperty(14,true)", "Hidden.SetStringProperty(118,VNA)"}},
        PropertyStep{"EnableOVMSPositiveFirstWriteSkipsTheTag", {{"SetStringProperty 14", 7}},
                     EnableOVMS, 7, {"Hidden.SetStringProperty(14,true)"}},
        PropertyStep{"EnableOVMSFailedFirstWrite", {{"SetStringProperty 14", -5}},
                     EnableOVMS, -5, {"Hidden.SetStringProperty(14,true)"}},
        PropertyStep{"EnableOVMSFailedTag", {{"SetStringProperty 118", -4}},
                     EnableOVMS, -4,
                     {"Hidden.SetStringProperty(14,true)", "Hidden.SetStringProperty(118,VNA)"}},
        PropertyStep{"DisableAV", nlohmann::json::object(), [](DeviceSession& s) { return s.DisableAV(); }, 0,
                     {"Hidden.SetStringProperty(98,false)"}},
        PropertyStep{"AutoscanEnable", nlohmann::json::object(), [](DeviceSession& s) { return s.SetAutoscan(1); },
                     0, {"Hidden.SetStringProperty(188,true)"}},
        PropertyStep{"AutoscanDisable", nlohmann::json::object(), [](DeviceSession& s) { return s.SetAutoscan(0); },
                     0, {"Hidden.SetStringProperty(188,false)"}},
        PropertyStep{"AutoscanLeftToTheUserWipes", nlohmann::json::object(),
                     [](DeviceSession& s) { return s.SetAutoscan(2); }, 0, {"Hidden.WipeProperty(188)"}},
        PropertyStep{"AutoscanWipeFails", {{"WipeProperty 188", -3}},
                     [](DeviceSession& s) { return s.SetAutoscan(2); }, -3, {"Hidden.WipeProperty(188)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceSessionTest, WrittenPropertiesReachTheActiveDrivesStore)
{
    {
        DeviceSession session(folder_.Path());
        ASSERT_EQ(session.Open(0x6000, 'H'), 0);
        ASSERT_EQ(EnableOVMS(session), 0);
    }
    // The session is closed by now, so this is what stays on the drive. The whole object is
    // compared, which means that the wipe of property 204 must leave no entry behind.
    EXPECT_EQ(folder_.HiddenState()["drives"]["H"], (nlohmann::json{{"14", "true"}, {"118", "VNA"}}));
}

// Result 1 is the session's own answer here, given before any library is reached; results that
// come from the library are passed on unchanged.
TEST_F(DeviceSessionTest, StepsOfASessionThatIsNotReadyCallNothing)
{
    DeviceSession session(folder_.Path());
    bool inUse = false;
    EXPECT_EQ(EnableOVMS(session), 1);
    EXPECT_EQ(session.DisableAV(), 1);
    EXPECT_EQ(session.SetAutoscan(2), 1);
    EXPECT_EQ(session.GetPasswordMode(inUse), 1);
    EXPECT_TRUE(folder_.TakeCalls().empty());
}

struct PasswordMode {
    const char* name;
    nlohmann::json state;  // the fake library's state for drive H
    bool inUse;
    int result;
    friend void PrintTo(const PasswordMode& c, std::ostream* os) { *os << c.name; }
};

class DeviceSessionPasswordMode : public DeviceSessionTest, public ::testing::WithParamInterface<PasswordMode> {};

// Property 2 is read once, into 512 characters. The size passed is in bytes, which makes 2048
// where wchar_t takes four bytes and 1024 where it takes two.
TEST_P(DeviceSessionPasswordMode, MarksTheDriveInUseForTheThreeModes)
{
    folder_.SetHiddenState(GetParam().state);
    DeviceSession session(folder_.Path());
    ASSERT_EQ(session.Open(0x6000, 'H'), 0);
    folder_.TakeCalls();
    bool inUse = false;
    EXPECT_EQ(session.GetPasswordMode(inUse), GetParam().result);
    EXPECT_EQ(inUse, GetParam().inUse);
    // The buffer's size is given in bytes of its own character type.
    EXPECT_EQ(folder_.TakeCalls(), Calls{"Hidden.GetStringProperty(2," + std::to_string(512 * sizeof(wchar_t)) + ")"});
}

// Builds {"drives": {"H": {"2": value}}}. The doubled braces matter: the json library makes an
// object of a list whose elements are all pairs starting with a string, and an array of other
// lists.
nlohmann::json Mode(const char* value)
{
    return {{"drives", {{"H", {{"2", value}}}}}};
}

// The text must equal one of the three modes in full and in case, so "USER_PASS2" and "user_pass"
// don't count. An absent property is no error: result 0, not in use. A failed read passes its -6
// on and leaves the flag false. Without a terminator the text runs on to the buffer's end and so
// no longer equals "USER_PASS".
INSTANTIATE_TEST_SUITE_P(
    Property2, DeviceSessionPasswordMode,
    ::testing::Values(PasswordMode{"UserPass", Mode("USER_PASS"), true, 0},
                      PasswordMode{"MasterAndUser", Mode("MASTER_AND_USER"), true, 0},
                      PasswordMode{"MasterAndDefault", Mode("MASTER_AND_DEFAULT"), true, 0},
                      PasswordMode{"None", Mode("NONE"), false, 0},
                      PasswordMode{"LongerText", Mode("USER_PASS2"), false, 0},
                      PasswordMode{"OtherCase", Mode("user_pass"), false, 0},
                      PasswordMode{"Absent", nlohmann::json::object(), false, 0},
                      PasswordMode{"ReadFails", {{"results", {{"GetStringProperty 2", -6}}}}, false, -6},
                      PasswordMode{"UnterminatedTextIsCutAtTheBuffersEnd",
                                   {{"drives", {{"H", {{"2", "USER_PASS"}}}}}, {"unterminated", true}}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane::test
