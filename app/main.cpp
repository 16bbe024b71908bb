// tolvane: the drive-setup program. Its settings file (TOLVANE_CONF, else
// /etc/tolvane/tolvane.conf) names the management server and the library folder;
// with VARDEX_EMULATOR set it works on the drive emulator instead of real drives.
#include <QApplication>
#include <cstdio>
#include <memory>

#include "app/ClientServerLink.h"
#include "app/PlatformDriveSource.h"
#include "app/Tolvane.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

namespace {

// A settings file that cannot be used ends the program at once, before any window: an
// unattended start must not wait on a message box.
int Refuse(const std::string& why)
{
    std::fprintf(stderr, "tolvane: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string error;
    const std::optional<platform::Settings> settings = platform::Settings::FromEnvironment(&error);
    if (!settings) return Refuse(error);
    std::optional<ClientOptions> client = ClientOptions::FromSettings(*settings, &error);
    if (!client) return Refuse(error);
    QApplication application(argc, argv);
    // Without a device backend the dialog still runs; every refresh then reports the failed scan.
    std::unique_ptr<platform::Devices> devices = platform::OpenDevices(*settings, &error);
    if (!devices) std::fprintf(stderr, "tolvane: %s\n", error.c_str());

    tolvane::ClientServerLink server(std::move(*client));
    tolvane::PlatformDriveSource drives(std::move(devices));
    const tolvane::TolvaneServices services{server, drives, settings->Get("server", "host", ""),
                                            platform::LibraryDir(*settings)};
    auto dialog = std::make_unique<tolvane::Tolvane>(services);
    dialog->show();
    const int result = application.exec();
    dialog.reset();
    return result;
}
