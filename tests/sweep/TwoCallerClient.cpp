// two-caller-client LIBDIR PRODUCTID LETTER [--repeat K] STEP ARGS: one caller of the
// two-caller table, in a process of its own on the emulator that VARDEX_EMULATOR names, with
// the settings TOLVANE_CONF names. STEP, each on a wrapper (and settings session) of its own:
//   av | ovms | autoscan MODE   the program's configure step on the drive (its device session)
//   configure OPTION...         the program's refresh, then its configure run of the drive with
//                               the options (av, autoscan MODE): a line "step OPTION CODE"
//                               for each, 0 when the result line says it was done
//   set PW                      SetPassword
//   change OLD NEW              ChangePassword
//   round OLD NEW               a password round: ChangePassword, Login with the new, Logout
//   login PW                    Login, then Logout
//   burn FILE                   BurnCdImage of the file
//   read PROPERTY...            a settings session reading string properties: a line
//                               "value PROPERTY CODE TEXT" for each
// --repeat K runs the step K times, a round going back to OLD each second time. Prints the
// library's log lines as "log: ...", then "outcome CODE MESSAGE" for the last step run (the
// first that failed), and exits 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ClientServerLink.h"
#include "app/ConfigureJob.h"
#include "app/ControllerType.h"
#include "app/DeviceSession.h"
#include "app/DriveManager.h"
#include "app/PlatformDriveSource.h"
#include "app/RefreshJob.h"
#include "app/SelectDriveByLetter.h"
#include "app/WrapperLoader.h"
#include "platform/Devices.h"
#include "platform/Settings.h"

namespace {

struct Outcome {
    int code = 0;
    std::string message;
};

void PrintLine(const char* line, void*)
{
    std::printf("log: %s\n", line);
    std::fflush(stdout);
}

Outcome Taken(IDWStatusPtr status)
{
    if (!status) return {};
    Outcome o{status->GetCode(), status->GetMessage() ? status->GetMessage() : ""};
    for (char& c : o.message) c = c == '\n' ? '|' : c;
    return o;
}

// The program's configure step in a device session of its own: its result code.
Outcome SessionStep(const std::string& libraries, unsigned productId, char letter, const std::vector<std::string>& a)
{
    tolvane::DeviceSession session(libraries);
    if (session.Open(productId, letter) != 0) return {1, "the session does not open"};
    int result = 1;
    bool enabledWritten = false;
    if (a[0] == "av") result = session.DisableAV();
    if (a[0] == "ovms") result = session.EnableOVMS(enabledWritten);
    if (a[0] == "autoscan") result = session.SetAutoscan(std::atoi(a.at(1).c_str()));
    session.Close();
    return {result, "step " + a[0]};
}

// The program's configure run as the dialog starts it, on the drive listed with the letter.
Outcome ConfigureRun(const std::string& libraries, char letter, const std::vector<std::string>& a)
{
    std::string error;
    const std::optional<platform::Settings> settings = platform::Settings::FromEnvironment(&error);
    std::optional<ClientOptions> options = settings ? ClientOptions::FromSettings(*settings, &error) : std::nullopt;
    if (!options) return {1, error};
    tolvane::ClientServerLink link(std::move(*options), 1);
    tolvane::PlatformDriveSource source(platform::OpenDevices(*settings, &error));
    tolvane::DriveManager manager(source, link, libraries);
    tolvane::ConfigureRequest request;
    for (const std::string& drive : tolvane::RefreshDrives(manager).drives) {
        if (drive.find(letter) != std::string::npos) request.drives = {drive};
    }
    if (request.drives.empty()) return {1, "the drive is not listed"};
    // What the result line says for each option done.
    std::vector<std::pair<std::string, std::string>> done;
    for (std::size_t i = 1; i < a.size(); ++i) {
        if (a[i] == "av") {
            request.disableAV = true;
            done.emplace_back("av", "AV disabled. ");
        } else if (a[i] == "autoscan" && i + 1 < a.size()) {
            request.setAutoscan = true;
            request.autoscanMode = std::atoi(a[++i].c_str());
            done.emplace_back("autoscan", request.autoscanMode == 1 ? "Fingerprint autoscan enabled. "
                                                                    : "Fingerprint autoscan disabled. ");
        }
    }
    const std::vector<std::string> lines = tolvane::ConfigureDrives(manager, request, "");
    const std::string line = lines.empty() ? "" : lines.front();
    Outcome o{0, line};
    for (const auto& [option, sentence] : done) {
        const int code = line.find(sentence) != std::string::npos ? 0 : 1;
        std::printf("step %s %d\n", option.c_str(), code);
        o.code |= code;
    }
    return o;
}

// A settings session of its own on the wrapper, reading the properties.
Outcome ReadProperties(const std::string& libraries, IDeviceWrapper& w, const std::vector<std::string>& a)
{
    auto library = tolvane::LoadHiddenApiLibrary(libraries);
    tolvane::HiddenApiTable api;
    if (!library || !api.Resolve(*library)) return {1, "the settings library does not load"};
    if (const int code = api.Initialize()(&w); code != 0) return {code, "the settings session does not open"};
    for (std::size_t i = 1; i < a.size(); ++i) {
        wchar_t buffer[512] = {};
        int size = sizeof buffer;
        const int code = api.GetStringProperty()(std::atoi(a[i].c_str()), &size, buffer);
        std::string text;
        for (const wchar_t* c = buffer; *c != 0; ++c) text += static_cast<char>(*c);
        std::printf("value %s %d %s\n", a[i].c_str(), code, text.c_str());
    }
    api.ReleaseHidenApi()();
    return {};
}

Outcome WrapperSteps(const std::string& libraries, IDeviceWrapper& w, const std::vector<std::string>& a)
{
    const auto length = [](const std::string& s) { return static_cast<unsigned>(s.size()); };
    if (a[0] == "read") return ReadProperties(libraries, w, a);
    if (a[0] == "set") return Taken(w.SetPassword(a.at(1).c_str(), length(a.at(1))));
    if (a[0] == "login") {
        const Outcome o = Taken(w.Login(a.at(1).c_str(), length(a.at(1))));
        return o.code != 0 ? o : Taken(w.Logout(false));
    }
    if (a[0] == "burn") {
        std::ifstream in(a.at(1), std::ios::binary);
        const std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)), {});
        return Taken(w.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0, nullptr, nullptr));
    }
    const std::string& old = a.at(1);
    const std::string& next = a.at(2);
    Outcome o = Taken(w.ChangePassword(old.c_str(), length(old), next.c_str(), length(next)));
    if (o.code != 0 || a[0] != "round") return o;
    o = Taken(w.Login(next.c_str(), length(next)));
    if (o.code != 0) return o;
    return Taken(w.Logout(false));
}

Outcome Step(const std::string& libraries, const std::optional<platform::Library>& library, unsigned productId,
             char letter, const std::vector<std::string>& a)
{
    if (a[0] == "av" || a[0] == "ovms" || a[0] == "autoscan") return SessionStep(libraries, productId, letter, a);
    if (a[0] == "configure") return ConfigureRun(libraries, letter, a);
    if (!library) return {1, "the wrapper library does not load"};
    tolvane::WrapperHandle wrapper = tolvane::CreateWrapper(*library);
    if (!wrapper || !tolvane::IsOk(wrapper->Initialize(nullptr)) || !tolvane::SelectDriveByLetter(*wrapper.get(), letter)) {
        return {1, "no wrapper on the drive"};
    }
    return WrapperSteps(libraries, *wrapper.get(), a);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) return 2;
    const std::string libraries = argv[1];
    const unsigned productId = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 16));
    const char letter = argv[3][0];
    std::vector<std::string> step(argv + 4, argv + argc);
    int repeat = 1;
    if (step.size() > 2 && step[0] == "--repeat") {
        repeat = std::atoi(step[1].c_str());
        step.erase(step.begin(), step.begin() + 2);
    }
    // The wrapper library stays loaded with its logger set for the sessions that load it too.
    auto library = tolvane::LoadWrapperLibrary(libraries, tolvane::ControllerTypeOf(productId).value_or(-1));
    if (library) {
        if (auto setLogger = reinterpret_cast<SetDWLoggerFn>(library->Symbol("SetDWLogger"))) setLogger(&PrintLine);
    }
    Outcome o;
    for (int i = 0; i < repeat && o.code == 0; ++i) {
        o = Step(libraries, library, productId, letter, step);
        if (step[0] == "round") std::swap(step[1], step[2]);  // the next round goes back
    }
    std::printf("outcome %d %s\n", o.code, o.message.c_str());
    return 0;
}
