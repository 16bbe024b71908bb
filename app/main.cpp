// tolvane: the drive-setup program. Its settings file (TOLVANE_CONF, else
// /etc/tolvane/tolvane.conf) names the management server and the library folder;
// with VARDEX_EMULATOR set it works on the drive emulator instead of real drives. One
// copy runs at a time on a machine.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <memory>

#include "app/ClientServerLink.h"
#include "app/PlatformDriveSource.h"
#include "app/ProgramLock.h"
#include "app/Tolvane.h"
#include "platform/Clock.h"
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

// Another copy runs, or the lock that tells cannot be made: said on the terminal first, where
// a missing display cannot stop it, then in a window, for an operator who started the
// program from the desktop.
int RefuseOnScreen(int argc, char** argv, const std::string& why)
{
    Refuse(why);
    QApplication application(argc, argv);
    QMessageBox box(QMessageBox::Warning, "OVMS Hosted Tolvane", QString::fromStdString(why), QMessageBox::Ok);
    box.exec();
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
    const std::optional<platform::NamedMutex> sole = tolvane::TakeProgramLock(*settings, platform::SystemClock(), &error);
    if (!sole) return RefuseOnScreen(argc, argv, error);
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
