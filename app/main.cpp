// tolvane: the drive-setup program. Its settings file (TOLVANE_CONF, else
// /etc/tolvane/tolvane.conf) names the management server and the library folder.
#include <QApplication>
#include <cstdio>
#include <memory>

#include "app/Tolvane.h"
#include "app/UnwiredServices.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::string error;
    const std::optional<platform::Settings> settings = platform::Settings::FromEnvironment(&error);
    if (!settings) {
        std::fprintf(stderr, "tolvane: %s\n", error.c_str());
        return 1;
    }
    tolvane::UnwiredServerLink server;
    tolvane::UnwiredDriveSource drives;
    const tolvane::TolvaneServices services{server, drives, settings->Get("server", "host", ""),
                                            platform::LibraryDir(*settings)};
    auto dialog = std::make_unique<tolvane::Tolvane>(services);
    dialog->show();
    const int result = application.exec();
    dialog.reset();
    return result;
}
