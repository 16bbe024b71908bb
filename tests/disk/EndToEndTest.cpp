// End to end: the program's drive manager with its real services, this library, the
// settings library, the emulator and ovms-testserver. A refresh lists the disk drive; a
// configure run enrols it and writes its settings, which the settings library reads back.
#include <gtest/gtest.h>

#include "app/ClientServerLink.h"
#include "app/ConfigureJob.h"
#include "app/PlatformDriveSource.h"
#include "app/RefreshJob.h"
#include "hiddenapi/OrvHiddenApi.h"
#include "tests/disk/LibraryRig.h"
#include "tests/support/TempFolder.h"
#include "tests/support/testserver/TestServer.h"

namespace {

using disktest::Take;

constexpr const char* kOvmsId = "ORG7731";  // alphanumeric: the same in the URL

// The size is passed in bytes, not characters: 64 wide characters are 256 bytes on Linux. A
// non-zero result turns into "(absent)", so a property that was never written differs visibly from
// an empty one.
std::wstring StringProperty(platform::Library& hiddenApi, int property)
{
    auto get = reinterpret_cast<HiddenApiGetStringFn>(hiddenApi.Symbol("GetStringProperty"));
    wchar_t buffer[64] = {};
    int size = sizeof buffer;
    return get(property, &size, buffer) == 0 ? buffer : L"(absent)";
}

TEST(EndToEnd, ConfigureEnrolsTheDiskDriveAndWritesItsSettings)
{
    // Many HTTP clients take a proxy from these variables. One set on the machine running the test
    // could draw the requests away from the test's own server.
    for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(proxy);
    std::string error;
    auto emulator = emutest::EmulatorProcess::Start(
        emutest::EmulatorProcess::Options::WithBank(disktest::DiskBank({{disktest::kSerial, "M", "N"}})), &error);
    ASSERT_TRUE(emulator) << error;
    // Must come before the settings are read, because FromEnvironment finds them through what is
    // exported here.
    emulator->ExportEnvironment();
    const auto settings = platform::Settings::FromEnvironment(&error);
    ASSERT_TRUE(settings) << error;
    testserver::TestServerOptions serverOptions;
    serverOptions.ovmsIds = {kOvmsId};
    testserver::TestServer server(serverOptions);
    testsupport::TempFolder home;
    auto client = ClientOptions::FromSettings(*settings, &error);
    ASSERT_TRUE(client) << error;
    // The overrides have to be in place before the client options are moved into the link below.
    // They send the connections to the test server and keep the configuration in a temporary
    // folder.
    client->connectTo = server.ConnectTo();
    client->configHome = home.Path();

    tolvane::ClientServerLink link(std::move(*client), 1);
    tolvane::PlatformDriveSource source(emulator->OpenDevices(&error));
    // The manager is built over the source and the link, which are declared first and so are
    // destroyed after it.
    tolvane::DriveManager manager(source, link, TEST_LIBRARY_DIR);
    const tolvane::RefreshResult refresh = tolvane::RefreshDrives(manager);
    ASSERT_EQ(refresh.drives, std::vector<std::string>{"MN"});

    tolvane::ConfigureRequest request;
    request.drives = refresh.drives;
    request.enrolOVMS = true;
    request.hostedId = kOvmsId;
    request.disableAV = true;
    // The answer holds one line for each drive, starting with the name that the refresh gave. The
    // comparison is exact, down to the double spaces around the texts of the steps.
    EXPECT_EQ(tolvane::ConfigureDrives(manager, request, settings->Get("server", "host", "")),
              std::vector<std::string>{"MN    Registration successful. OVMS enabled.  AV disabled.  "});

    std::vector<std::string> enrolments;
    for (const auto& r : server.Requests()) {
        if (r.path.rfind("/app.php/device/enroll/", 0) == 0) enrolments.push_back(r.path);
    }
    // Exactly one enrolment request shows that the step neither ran twice nor was skipped, and
    // makes reading the first element safe below.
    ASSERT_EQ(enrolments.size(), 1u);
    EXPECT_NE(enrolments[0].find(std::string("/") + kOvmsId + "/"), std::string::npos) << enrolments[0];
    EXPECT_NE(enrolments[0].find(std::string("/") + disktest::kSerial + "/Orvanta/"), std::string::npos)
        << enrolments[0];
    // The space in the product name has to arrive percent-encoded, as it is part of the path.
    EXPECT_NE(enrolments[0].find("/Orvanta/Vardex%20Disk/"), std::string::npos) << enrolments[0];

    // The settings library, opened again on the drive, reads back what the steps wrote.
    auto hiddenApi = platform::Library::Open(TEST_LIBRARY_DIR, "libOrvHiddenApi.so", &error);
    ASSERT_TRUE(hiddenApi) << error;
    auto wrapperLibrary = platform::Library::Open(TEST_LIBRARY_DIR, "libDWOvHdd_hid.so", &error);
    ASSERT_TRUE(wrapperLibrary) << error;
    auto create = reinterpret_cast<CreateIDeviceWrapperFn>(wrapperLibrary->Symbol("CreateIDeviceWrapper"));
    auto destroy = reinterpret_cast<DestroyIDeviceWrapperFn>(wrapperLibrary->Symbol("DestroyIDeviceWrapper"));
    IDeviceWrapper* wrapper = create();
    ASSERT_TRUE(wrapper);
    Take(wrapper->Initialize(nullptr));
    IDeviceList* list = nullptr;
    Take(wrapper->GetDeviceList(&list));
    if (list) list->Release();
    // The drives must be listed before a letter can be chosen. One listing is enough for 'N',
    // since the first phase gives the secure letters.
    ASSERT_EQ(Take(wrapper->SetActiveDevice('N')).code, 0);
    ASSERT_EQ(reinterpret_cast<HiddenApiInitializeFn>(hiddenApi->Symbol("Initialize"))(wrapper), 0);
    EXPECT_EQ(StringProperty(*hiddenApi, PROP_OVMS_ENABLED), L"true");
    EXPECT_EQ(StringProperty(*hiddenApi, PROP_OVMS_TAG), L"VNA");
    EXPECT_EQ(StringProperty(*hiddenApi, PROP_AV), L"false");
    // The settings library was initialised with this wrapper, so it is released first and the
    // wrapper destroyed after it.
    reinterpret_cast<HiddenApiReleaseFn>(hiddenApi->Symbol("ReleaseHidenApi"))();
    destroy(wrapper);
}

}  // namespace
