// tolvane: the drive-setup program. Its settings file (TOLVANE_CONF, else
// /etc/tolvane/tolvane.conf) names the management server and the library folder;
// with VARDEX_EMULATOR set it works on the drive emulator instead of real drives.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <memory>

#include "app/ClientServerLink.h"
#include "app/PlatformDriveSource.h"
#include "app/Tolvane.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

namespace {

int Refuse(const std::string& why)
{
    std::fprintf(stderr, "tolvane: %s\n", why.c_str());
    QMessageBox::critical(nullptr, "OVMS Hosted Tolvane", QString::fromStdString(why));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::string error;
    const std::optional<platform::Settings> settings = platform::Settings::FromEnvironment(&error);
    if (!settings) return Refuse(error);
    std::optional<ClientOptions> client = ClientOptions::FromSettings(*settings, &error);
    if (!client) return Refuse(error);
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
