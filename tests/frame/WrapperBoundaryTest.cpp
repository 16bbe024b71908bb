// The frame across a real dlopen boundary, through the test wrapper library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "frame/IDeviceWrapper.h"
#include "platform/Library.h"
#include "tests/support/TempFolder.h"

namespace {

// Has to be an absolute path, because Library::Open refuses a relative folder.
const std::filesystem::path kLibraryDir = TEST_LIBRARY_DIR;

// The three function pointers lead into the library's code, so they may be called only while that
// library is loaded.
struct Loaded {
    platform::Library library;
    CreateIDeviceWrapperFn create;
    DestroyIDeviceWrapperFn destroy;
    SetDWLoggerFn setLogger;
};

// Opens a library from the test folder and looks up its three exports. Failure throws, which gtest
// reports as a failed test, so callers need no checks of their own.
Loaded Load(const std::string& name)
{
    std::string error;
    auto library = platform::Library::Open(kLibraryDir, name, &error);
    if (!library) throw std::runtime_error(error);
    Loaded l{std::move(*library), nullptr, nullptr, nullptr};
    l.create = reinterpret_cast<CreateIDeviceWrapperFn>(l.library.Symbol("CreateIDeviceWrapper"));
    l.destroy = reinterpret_cast<DestroyIDeviceWrapperFn>(l.library.Symbol("DestroyIDeviceWrapper"));
    l.setLogger = reinterpret_cast<SetDWLoggerFn>(l.library.Symbol("SetDWLogger"));
    // Checked here so that a missing export is reported with the library's name instead of
    // crashing at the first call through a null pointer.
    if (!l.create || !l.destroy || !l.setLogger) throw std::runtime_error("missing export in " + name);
    return l;
}

// Lines each library's logger delivered, by library.
std::mutex g_mutex;
// One list and one callback for each library: the callback that runs tells which library's logger
// delivered the line.
std::vector<std::string> g_linesA, g_linesB;
void CollectA(const char* line, void*)
{
    std::lock_guard lock(g_mutex);
    g_linesA.emplace_back(line);
}
void CollectB(const char* line, void*)
{
    std::lock_guard lock(g_mutex);
    g_linesB.emplace_back(line);
}

class WrapperBoundary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A scenario set by an earlier test stays in the process environment and would otherwise
        // shape the wrappers of the next one.
        unsetenv("TOLVANE_TEST_WRAPPER_SCENARIO");
        g_linesA.clear();
        g_linesB.clear();
    }
};

// The slot number serves only the failure message. The record is what proves the call arrived in
// the right function, since the library logs the function's name with the arguments it saw.
struct SlotCase {
    int slot;
    std::function<void(IDeviceWrapper*)> call;
    const char* record;
};

// Gives the burn call a callback that is not null; its record shows the callback and the context
// simply as "ptr".
bool NoProgress(unsigned int, unsigned int, void*)
{
    return true;
}

TEST_F(WrapperBoundary, EverySlotRunsItsOwnFunctionWithItsArguments)
{
    Loaded lib = Load("libDWTestWrapper.so");
    lib.setLogger(&CollectA);
    IDeviceWrapper* w = lib.create();
    ASSERT_NE(w, nullptr);
    const unsigned char bytes[4] = {1, 2, 3, 4};
    unsigned char buffer[512] = {};
    char text[8] = {};
    // The record prints the length behind the pointer, here 8. The row for slot 11 sets it to 8
    // again, because the call before it is free to change it.
    unsigned int length = sizeof text;
    unsigned int value = 0;
    IDeviceList* list = nullptr;
    int marker = 0;
    // Pointers to buffers appear in a record as "ptr" or "NULL", while numbers, flags and texts
    // appear by value. Arguments of the same type differ within a row, as 3 and 4 do for
    // SetHiddenPassword, so swapped ones would show.
    const std::vector<SlotCase> table = {
        {1, [&](IDeviceWrapper* d) { d->WriteHidden(bytes, 2, 5); }, "WriteHidden(ptr,2,5)"},
        {2, [&](IDeviceWrapper* d) { d->ReadHidden(buffer, 1, 7); }, "ReadHidden(ptr,1,7)"},
        {3, [](IDeviceWrapper* d) { d->SetHiddenPassword(3, 4, true); }, "SetHiddenPassword(3,4,true)"},
        {4, [](IDeviceWrapper* d) { d->CleanHiddenPassword(6, 8, false); }, "CleanHiddenPassword(6,8,false)"},
        {5, [](IDeviceWrapper* d) { d->GetControllerType(); }, "GetControllerType()"},
        {6, [](IDeviceWrapper* d) { d->Initialize(nullptr); }, "Initialize(NULL)"},
        {7, [&](IDeviceWrapper* d) { d->GetDeviceList(&list); }, "GetDeviceList(ptr)"},
        {8, [](IDeviceWrapper* d) { d->SetActiveDevice('H'); }, "SetActiveDevice(H)"},
        {9, [](IDeviceWrapper* d) { d->GetActiveDriveLetter(); }, "GetActiveDriveLetter()"},
        {10, [&](IDeviceWrapper* d) { d->GetPublicMountPoint(text, &length); }, "GetPublicMountPoint(ptr,8)"},
        {11, [&](IDeviceWrapper* d) { length = 8; d->GetSecurityMountPoint(nullptr, &length); },
         "GetSecurityMountPoint(NULL,8)"},
        {12, [](IDeviceWrapper* d) { d->GetMinPasswordLength(); }, "GetMinPasswordLength()"},
        {13, [](IDeviceWrapper* d) { d->GetMaxPasswordLength(); }, "GetMaxPasswordLength()"},
        {14, [](IDeviceWrapper* d) { d->SetPassword("user1", 5); }, "SetPassword(user1,5)"},
        {15, [](IDeviceWrapper* d) { d->SetMasterPassword("master", 6); }, "SetMasterPassword(master,6)"},
        {16, [](IDeviceWrapper* d) { d->ChangePassword("old", 3, "newer", 5); }, "ChangePassword(old,3,newer,5)"},
        {17, [](IDeviceWrapper* d) { d->ChangeMasterPassword("mo", 2, "mn", 2); },
         "ChangeMasterPassword(mo,2,mn,2)"},
        {18, [](IDeviceWrapper* d) { d->Login("pw", 2); }, "Login(pw,2)"},
        {19, [](IDeviceWrapper* d) { d->MPLogin("mpw", 3); }, "MPLogin(mpw,3)"},
        {20, [](IDeviceWrapper* d) { d->MPChangeUP("m", 1, "u2", 2); }, "MPChangeUP(m,1,u2,2)"},
        {21, [](IDeviceWrapper* d) { d->Logout(true); }, "Logout(true)"},
        {22, [](IDeviceWrapper* d) { d->DisableSecurePartitionPassword("dp", 2); },
         "DisableSecurePartitionPassword(dp,2)"},
        {23, [&](IDeviceWrapper* d) { d->GetSecurePartitionSize(&value); }, "GetSecurePartitionSize(ptr)"},
        {24, [](IDeviceWrapper* d) { d->ResizeSecurePartition(4096); }, "ResizeSecurePartition(4096)"},
        {25, [](IDeviceWrapper* d) { d->ResetToFactoryDefault(); }, "ResetToFactoryDefault()"},
        {26, [](IDeviceWrapper* d) { d->CleanAndSetMasterPassword("cm", 2); }, "CleanAndSetMasterPassword(cm,2)"},
        {27, [](IDeviceWrapper* d) { EXPECT_EQ(d->Reserved27(), 0); }, "Reserved27()"},
        {28, [](IDeviceWrapper* d) { d->GetVendorId(); }, "GetVendorId()"},
        {29, [](IDeviceWrapper* d) { d->GetProductId(); }, "GetProductId()"},
        {30, [](IDeviceWrapper* d) { d->GetSerial(); }, "GetSerial()"},
        {31, [](IDeviceWrapper* d) { d->GetVendorName(); }, "GetVendorName()"},
        {32, [](IDeviceWrapper* d) { d->GetProductName(); }, "GetProductName()"},
        {33, [](IDeviceWrapper* d) { d->GetFirmwareVersion(); }, "GetFirmwareVersion()"},
        {34, [](IDeviceWrapper* d) { d->SetWriteProtect(1); }, "SetWriteProtect(1)"},
        {35, [&](IDeviceWrapper* d) { d->GetWriteProtect(&value); }, "GetWriteProtect(ptr)"},
        {36, [&](IDeviceWrapper* d) { d->BurnCdImage(bytes, 4, nullptr, 0, &NoProgress, &marker); },
         "BurnCdImage(ptr,4,NULL,0,ptr,ptr)"},
        {37, [](IDeviceWrapper* d) { EXPECT_FALSE(d->Reserved37(9)); }, "Reserved37(9)"},
    };
    ASSERT_EQ(table.size(), 37u) << "slots 1 to 37; slot 0 is the destructor below";
    for (const SlotCase& c : table) {
        // Emptied before each call, so the comparison with a one-element list fails on a missing
        // line and also on an extra one.
        g_linesA.clear();
        c.call(w);
        EXPECT_EQ(g_linesA, std::vector<std::string>{c.record}) << "slot " << c.slot;
    }
    // The list from slot 7 is given back while its library is still loaded, because Release runs
    // code inside that library.
    if (list) list->Release();
    g_linesA.clear();
    lib.destroy(w);
    EXPECT_EQ(g_linesA, std::vector<std::string>{"Destroy()"}) << "slot 0, the destructor";
    // Destroying null has to be harmless; a crash here would fail the test.
    lib.destroy(nullptr);
    lib.setLogger(nullptr);
}

TEST_F(WrapperBoundary, StatusAndListCrossTheBoundaryAndComeBackThroughRelease)
{
    const testsupport::TempFolder folder;
    const auto scenario = folder.Path() / "scenario.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the library can read it. The scenario offers two devices, with letters EF and GH, and
    // makes SetActiveDevice fail with code 6.
    std::ofstream(scenario) << R"({"devices": ["EF", "GH"], "fail": {"SetActiveDevice": 6}})";
    // Set before the library is loaded, so the path is in place however early the library looks
    // for it.
    setenv("TOLVANE_TEST_WRAPPER_SCENARIO", scenario.c_str(), 1);
    Loaded lib = Load("libDWTestWrapper.so");
    IDeviceWrapper* w = lib.create();
    ASSERT_NE(w, nullptr);
    IDeviceList* list = nullptr;
    {
        // The status is released at the end of this block, while the list is used after it: the
        // two have separate lifetimes.
        IDWStatusPtr status = w->GetDeviceList(&list);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->IsOk());
    }
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(list->GetItem(1)->GetLetter(1), 'H');
    EXPECT_EQ(list->GetItem(2), nullptr);
    // Goes back through its own Release instead of delete, so the library that allocated the list
    // also frees it.
    list->Release();
    IDWStatusPtr failed = w->SetActiveDevice('E');
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->GetCode(), 6);
    EXPECT_STREQ(failed->GetMessage(), "TEST: SetActiveDevice failed.");
    // Hands the status back before the wrapper is destroyed, and while the library whose code
    // releases it is still loaded.
    failed.reset();
    lib.destroy(w);
}

TEST_F(WrapperBoundary, TwoLibrariesKeepSeparateLoggers)
{
    // Two differently named files are needed, because opening the same file twice with dlopen
    // gives one shared image, and with it one logger.
    Loaded a = Load("libDWTestWrapper.so");
    Loaded b = Load("libDWTestWrapperB.so");
    a.setLogger(&CollectA);
    b.setLogger(&CollectB);
    IDeviceWrapper* wa = a.create();
    IDeviceWrapper* wb = b.create();
    wa->GetSerial();
    wa->GetSerial();
    wb->GetVendorName();
    // From here B's lines are dropped: its GetProductName and Destroy are missing below, while A's
    // logger still delivers its own Destroy.
    b.setLogger(nullptr);
    wb->GetProductName();
    a.destroy(wa);
    b.destroy(wb);
    a.setLogger(nullptr);
    EXPECT_EQ(g_linesA, (std::vector<std::string>{"Create()", "GetSerial()", "GetSerial()", "Destroy()"}));
    EXPECT_EQ(g_linesB, (std::vector<std::string>{"Create()", "GetVendorName()"}));
}

TEST_F(WrapperBoundary, UnloadReallyUnloadsAndTakesTheLoggerWithIt)
{
    const auto path = kLibraryDir / "libDWTestWrapper.so";
    {
        Loaded lib = Load("libDWTestWrapper.so");
        lib.setLogger(&CollectA);
        ASSERT_TRUE(platform::IsLibraryLoaded(path));
        // A successful close need not mean the library is gone, since another handle can keep it
        // mapped. That is why the process is asked again afterwards whether it is still loaded.
        ASSERT_TRUE(lib.library.Close());
    }
    EXPECT_FALSE(platform::IsLibraryLoaded(path));
    // A fresh load starts with a fresh logger: the old callback is gone.
    Loaded again = Load("libDWTestWrapper.so");
    // Creating and destroying a wrapper each log a line, so a callback that had survived the
    // unload would leave two lines in g_linesA.
    again.destroy(again.create());
    EXPECT_TRUE(g_linesA.empty());
}

TEST_F(WrapperBoundary, RepeatedLoadCreateDestroyUnloadCycles)
{
    const auto path = kLibraryDir / "libDWTestWrapper.so";
    for (int cycle = 0; cycle < 200; ++cycle) {
        Loaded lib = Load("libDWTestWrapper.so");
        // Needed in each cycle, because the unload at the end of the previous one took the
        // callback with it.
        lib.setLogger(&CollectA);
        IDeviceWrapper* w = lib.create();
        ASSERT_NE(w, nullptr);
        w->Initialize(nullptr);
        lib.destroy(w);
        ASSERT_TRUE(lib.library.Close());
        ASSERT_FALSE(platform::IsLibraryLoaded(path)) << "cycle " << cycle;
    }
    // Each cycle logs three lines, for create, Initialize and destroy, and 200 cycles make 600. A
    // smaller number means that some cycle lost its logger or a call.
    EXPECT_EQ(g_linesA.size(), 600u);
}

TEST(LibraryLoader, RefusesAnythingButABareNameInAnAbsoluteFolder)
{
    std::string error;
    EXPECT_FALSE(platform::Library::Open("relative/dir", "libDWTestWrapper.so", &error));
    EXPECT_NE(error.find("not absolute"), std::string::npos);
    // The name may not carry a path of its own: "../bin/" would lead out of the given folder.
    EXPECT_FALSE(platform::Library::Open(kLibraryDir, "../bin/libDWTestWrapper.so", &error));
    EXPECT_FALSE(platform::Library::Open(kLibraryDir, "", &error));
    // This name is well formed, so the failure comes from the file not being there, and the
    // message has to say which file. Load passes that text on in its exception.
    EXPECT_FALSE(platform::Library::Open(kLibraryDir, "libNoSuchWrapper.so", &error));
    EXPECT_NE(error.find("libNoSuchWrapper.so"), std::string::npos);
}

}  // namespace
