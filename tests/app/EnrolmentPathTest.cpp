// The enrolment request as the management server receives it: the OVMS ID and the serial
// go into the path as given, except the bytes that would change the path's structure or
// are not printable ASCII; the server matches the segments as sent.
#include <gtest/gtest.h>

#include "app/ClientServerLink.h"
#include "app/ConfigureJob.h"
#include "tests/app/FakeDriveSource.h"
#include "tests/app/LibraryFolder.h"
#include "tests/support/testserver/TestData.h"
#include "tests/support/testserver/TestServer.h"

namespace tolvane::test {
namespace {

struct Row {
    std::string id, serial;                 // as typed and as the drive gives it
    std::string idSegment, serialSegment;  // as the path must carry them
};

const Row kRows[] = {
    {"ORG-1", "SN.2_x~", "ORG-1", "SN.2_x~"},
    {"SN.2_x~", "ORG-1", "SN.2_x~", "ORG-1"},
    {"a/b", "a b", "a%2Fb", "a%20b"},
    {"a b", "a/b", "a%20b", "a%2Fb"},
    {"50%", "\xE9", "50%25", "%E9"},
    {"\xE9", "50%", "%E9", "50%25"},
    {"?q#f", std::string("\x01\x7F", 2), "%3Fq%23f", "%01%7F"},
    {"..", ".", "%2E%2E", "%2E"},
    {"a..b", "...", "a..b", "..."},
};

TEST(EnrolmentPath, CarriesTheIdAndTheSerialAsGiven)
{
    testserver::TestServerOptions serverOptions;
    for (const Row& row : kRows) serverOptions.ovmsIds.push_back(row.idSegment);
    testserver::TestServer server(serverOptions);
    platform::Settings settings = testserver::TestSettings();
    settings.Set("server", "connect_to", server.ConnectTo());
    std::string error;
    auto options = ClientOptions::FromSettings(settings, &error);
    ASSERT_TRUE(options) << error;
    LibraryFolder folder;
    options->configHome = folder.Path() / "config";
    const std::string host = options->host;
    ClientServerLink link(std::move(*options), 1);

    folder.InstallWrapper("DWOv3111");
    folder.InstallHiddenApi();
    FakeDriveSource source;
    source.AddDrive(0x3111, "EF", 'F');
    DriveManager manager(source, link, folder.Path());
    std::vector<std::string> drives;
    ASSERT_TRUE(manager.Scan(drives));

    for (const Row& row : kRows) {
        SCOPED_TRACE(row.idSegment + " " + row.serialSegment);
        folder.SetScenario({{"devices", {"FE"}},
                            {"serialBytes", std::vector<unsigned char>(row.serial.begin(), row.serial.end())},
                            {"vendor", "Vardex"},
                            {"product", "Secure Drive"}});
        const ConfigureRequest request{{"FE"}, true, row.id, false, false, 0};
        EXPECT_EQ(ConfigureDrives(manager, request, host),
                  std::vector<std::string>{"FE    Registration successful. OVMS enabled.  "});
        const auto requests = server.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().path, "/app.php/device/enroll/" + row.idSegment + "/5C2E/3111/" + row.serialSegment +
                                            "/Vardex/Secure%20Drive/TolvaneClient");
    }
}

}  // namespace
}  // namespace tolvane::test
