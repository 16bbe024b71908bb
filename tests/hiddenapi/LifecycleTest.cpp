// The session around the property calls: outside it, the borrowed wrapper, a second
// Initialize, persistence across release and unloading, and calls that come back in
// from inside the library's own device calls.
#include <chrono>
#include <functional>

#include "platform/NamedMutex.h"
#include "tests/hiddenapi/HiddenApiFixture.h"

namespace hiddenapitest {
namespace {

using namespace std::chrono_literals;
using Call = std::function<int(const HiddenApiTable&)>;

// Every call but Initialize and ReleaseHidenApi, each with good arguments.
std::vector<std::pair<const char*, Call>> SessionCalls()
{
    // The lambdas below run after this function has returned, so their output buffers have to be
    // static.
    static bool b;
    static int i;
    static long long big;
    static wchar_t text[16];
    static int size;
    static unsigned char bytes[16];
    static unsigned int length;
    // The getters overwrite these two with the size they report, so both are set again each time
    // the list is built.
    size = sizeof text;
    length = sizeof bytes;
    return {
        {"InitHiddenArea", [](auto& a) { return a.InitHiddenArea(); }},
        {"SetBoolProperty", [](auto& a) { return a.SetBoolProperty(1, true); }},
        {"GetBoolProperty", [](auto& a) { return a.GetBoolProperty(1, &b); }},
        {"SetIntProperty", [](auto& a) { return a.SetIntProperty(1, 1); }},
        {"GetIntProperty", [](auto& a) { return a.GetIntProperty(1, &i); }},
        {"SetStringProperty", [](auto& a) { return a.SetStringProperty(1, L"x"); }},
        {"GetStringProperty", [](auto& a) { return a.GetStringProperty(1, &size, text); }},
        {"SetBinaryProperty", [](auto& a) { return a.SetBinaryProperty(1, 1, bytes); }},
        {"GetBinaryProperty", [](auto& a) { return a.GetBinaryProperty(1, &length, bytes); }},
        {"SetBigProperty", [](auto& a) { return a.SetBigProperty(1, 1); }},
        {"GetBigProperty", [](auto& a) { return a.GetBigProperty(1, &big); }},
        {"SetBigPropertyAsString", [](auto& a) { return a.SetBigPropertyAsString(1, L"1"); }},
        {"GetBigPropertyAsString", [](auto& a) { return a.GetBigPropertyAsString(1, &size, text); }},
        {"WipeProperty", [](auto& a) { return a.WipeProperty(1); }},
        {"SetFlush", [](auto& a) { return a.SetFlush(false); }},
        {"GetFlush", [](auto& a) { return a.GetFlush(&b); }},
    };
}

void ExpectNotInitialized(const HiddenApiTable& api)
{
    for (const auto& [name, call] : SessionCalls()) EXPECT_EQ(call(api), HIDDENAPI_E_NOT_INITIALIZED) << name;
}

using Lifecycle = HiddenApiFixture;

// Walks through the three ways to be without a session: none opened yet, one released, and an
// Initialize that was refused.
TEST_F(Lifecycle, CallsOutsideASessionFailCleanly)
{
    // Loads without Open, which would already start a session.
    LoadLibraries();
    {
        SCOPED_TRACE("before the first Initialize");
        // A release with no session has to be harmless; the fixture's Close relies on this after a
        // refused Initialize.
        api_.ReleaseHidenApi();
        ExpectNotInitialized(api_);
    }
    ASSERT_EQ(Open(kDisk), 0);
    Close();
    {
        SCOPED_TRACE("after ReleaseHidenApi");
        api_.ReleaseHidenApi();
        ExpectNotInitialized(api_);
    }
    EXPECT_EQ(api_.Initialize(nullptr), HIDDENAPI_E_BAD_ARGUMENT);
    ExpectNotInitialized(api_);
}

TEST_F(Lifecycle, TheWrapperIsBorrowedUntilReleaseAndNeverDestroyed)
{
    ASSERT_EQ(Open(kFlash), 0);
    ASSERT_EQ(api_.SetStringProperty(PROP_AV, L"false"), 0);
    // Calls the release directly, since Close would destroy the wrapper too and hide which side
    // did it.
    api_.ReleaseHidenApi();
    EXPECT_TRUE(Calls("Destroy").empty());
    destroy_(wrapper_);  // a library that still used it would now touch freed memory
    // Keeps the Close in the next Open from destroying the same wrapper twice.
    wrapper_ = nullptr;
    ExpectNotInitialized(api_);

    // The extra keys override the kFlash argument: the type becomes 99 and the null removes the
    // hidden area.
    ASSERT_EQ(Open(kFlash, {{"controllerType", 99}, {"hiddenArea", nullptr}}), HIDDENAPI_E_BAD_ARGUMENT)
        << "a family without a hidden store is not borrowed";
    ExpectNotInitialized(api_);
}

// Two sessions of one process on one drive: the second takes over the drive's settings lock
// from the first without waiting for it (a wait would be for this process itself), and the
// lock keeps other processes out until the release.
TEST_F(Lifecycle, ASecondInitializeReleasesTheFirstWrapper)
{
    platform::ManualClock clock;
    // A zero timeout makes this a single try that never waits. A lock it does obtain is a
    // temporary, dropped at the end of the expectation, so the probe does not disturb the steps
    // that follow.
    const auto otherProcess = [&] {
        return platform::NamedMutex::Acquire(folder_.Path() / "locks", "settings-TESTSERIAL", clock, 0ms);
    };
    ASSERT_EQ(Open(kDisk), 0);
    EXPECT_FALSE(otherProcess()) << "the session holds its drive's lock";
    // With flush off the value below exists only in the first session's memory, so it can reach
    // the drive only if the second Initialize writes it out.
    ASSERT_EQ(api_.SetFlush(false), 0);
    ASSERT_EQ(api_.SetStringProperty(1, L"pending"), 0);
    // wrapper_ is about to be replaced and Close destroys only what wrapper_ points to, so the
    // test has to destroy the first one itself.
    IDeviceWrapper* first = wrapper_;
    wrapper_ = CreateWrapper();
    // Cleared after the wrapper is created, so that the record starts with what Initialize itself
    // causes.
    ClearCalls();
    ASSERT_EQ(api_.Initialize(wrapper_), 0) << "a wait for its own lock would end busy";
    EXPECT_FALSE(otherProcess());
    const std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().rfind("WriteHidden(", 0), 0u) << "the first wrapper's pending write comes first";
    // Destroyed before the read below, which then has to be answered by the second session alone.
    // It finds the value because both wrappers share one area file and the pending write came
    // before the second load.
    destroy_(first);
    EXPECT_EQ(GetString(1), L"pending");
    Close();
    EXPECT_TRUE(otherProcess()) << "the release lets go of the lock";
}

// Reads the values back twice: first through a new wrapper with the libraries still loaded, then
// after both were unloaded and loaded afresh.
TEST_F(Lifecycle, PropertiesOutliveReleaseAndUnloadingBothLibraries)
{
    ASSERT_EQ(Open(k3111), 0);
    ASSERT_EQ(api_.SetStringProperty(PROP_OVMS_ENABLED, L"true"), 0);
    ASSERT_EQ(api_.SetIntProperty(2, 5), 0);
    ASSERT_EQ(Open(k3111), 0);
    EXPECT_EQ(GetString(PROP_OVMS_ENABLED), L"true");
    Unload();
    // If either library stayed mapped, its static state could answer the last reads and they would
    // prove nothing about the stored data.
    EXPECT_FALSE(platform::IsLibraryLoaded(std::filesystem::path(TEST_LIBRARY_DIR) / "libOrvHiddenApi.so"));
    EXPECT_FALSE(platform::IsLibraryLoaded(std::filesystem::path(TEST_LIBRARY_DIR) / "libDWTestWrapper.so"));
    ASSERT_EQ(Open(k3111), 0);
    EXPECT_EQ(GetString(PROP_OVMS_ENABLED), L"true");
    int value = 0;
    EXPECT_EQ(api_.GetIntProperty(2, &value), 0);
    EXPECT_EQ(value, 5);
}

// What a wrapper's shared-session callback gets from the library, called from inside
// the wrapper's hidden-area slots (the test wrapper logs each call as it starts).
struct Reentry {
    // Has to be set before the logger is installed, because the callback dereferences it without a
    // check.
    const HiddenApiTable* api = nullptr;
    std::vector<std::string> answers;
};
// Global because the logger is registered as a plain function with no context of the test's own.
Reentry g_reentry;

void CallBackIn(const char* line, void*)
{
    const std::string call = line;
    // Lines of other slots are skipped, so answers holds one entry for each hidden-area call.
    if (call.rfind("WriteHidden(", 0) != 0 && call.rfind("ReadHidden(", 0) != 0) return;
    unsigned char record[140] = {};
    unsigned int length = sizeof record;
    const int get = g_reentry.api->GetBinaryProperty(PROP_SHARED_SESSION, &length, record);
    // Raised whether or not the read succeeded, so the count shows what was read: a refused read
    // leaves the zeroed record and gives 1, while the stored count of 1 gives 2.
    ++record[136];  // the reference count, as the 3111/3100 wrapper raises it
    const int set = g_reentry.api->SetBinaryProperty(PROP_SHARED_SESSION, length, record);
    g_reentry.answers.push_back(call.substr(0, call.find('(')) + " get " + std::to_string(get) + " count " +
                                std::to_string(record[136]) + " set " + std::to_string(set));
}

// Covers both moments at which the library is inside a device call: while Initialize loads the
// store, when even reads are refused, and during a set, when reads answer from memory and changes
// are refused.
TEST_F(Lifecycle, CallsFromInsideItsOwnDeviceCallsMayReadButNotChange)
{
    ASSERT_EQ(Open(kFlash), 0);
    unsigned char record[140] = {};
    record[136] = 1;
    // Stored before the logger is installed, so this set leaves no entries in answers.
    ASSERT_EQ(api_.SetBinaryProperty(PROP_SHARED_SESSION, sizeof record, record), 0);
    g_reentry = {&api_, {}};
    // The logger belongs to the loaded wrapper library, not to one wrapper, so it stays in force
    // across the Open below.
    setLogger_(&CallBackIn);
    const std::string busy = std::to_string(HIDDENAPI_E_BUSY);
    ASSERT_EQ(Open(kFlash), 0);
    const std::string loading = "ReadHidden get " + busy + " count 1 set " + busy;
    EXPECT_EQ(g_reentry.answers, (std::vector<std::string>{loading, loading}))
        << "the store is not read yet (its first page, then the rest)";
    g_reentry.answers.clear();
    // A set writes the new copy and then reads it back, hence one write entry followed by one read
    // entry.
    ASSERT_EQ(api_.SetStringProperty(1, L"x"), 0);
    EXPECT_EQ(g_reentry.answers, (std::vector<std::string>{"WriteHidden get 0 count 2 set " + busy,
                                                           "ReadHidden get 0 count 2 set " + busy}));
    // Removed before the final checks so that later device calls no longer reach g_reentry.
    setLogger_(nullptr);
    // The callback worked on its own local record, so the count of 1 below has to come from the
    // store.
    unsigned int length = sizeof record;
    ASSERT_EQ(api_.GetBinaryProperty(PROP_SHARED_SESSION, &length, record), 0);
    EXPECT_EQ(record[136], 1) << "the refused changes left the record alone";
    EXPECT_EQ(GetString(1), L"x");
}

}  // namespace
}  // namespace hiddenapitest
