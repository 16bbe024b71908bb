// hid-send-client SOCKET LOCKDIR NODE: one FF command without data to a HID node of the
// emulator at SOCKET, in a process of its own, under the named mutexes of LOCKDIR; prints
// the transport's log lines (a wait for the mutex among them) as they come, then its result,
// and exits with it (0, 2 mutex held, 1 anything else). The device waits are skipped, as
// under the emulator; the wait for the mutex runs in real time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "frame/DWLogger.h"
#include "platform/Clock.h"
#include "platform/Devices.h"
#include "sdk/commands/CDeviceIO.h"

namespace {

void PrintLine(const char* line, void*)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return 1;
    DWLogger::Instance()->SetCallback(&PrintLine);
    ::setenv(platform::kEmulatorVariable, argv[1], 1);
    std::string error;
    std::unique_ptr<platform::Devices> devices = platform::OpenDevices(platform::Settings(), &error);
    if (!devices) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    platform::ManualClock clock;
    CommandContext::Install(std::make_shared<CommandContext>(std::move(devices), clock, argv[2]));
    std::uint32_t result = 0;
    {
        CDeviceIO io(argv[3], static_cast<std::uint32_t>(std::strlen(argv[3])));
        io.SetHidMode(kHidModeTorm);
        const std::uint8_t cdb[12] = {0xFF, 0x99};
        result = io.Send(cdb, kNoData, nullptr, 0, 10);
    }
    CommandContext::Install(nullptr);
    std::printf("%u\n", result);
    return result == 0 ? 0 : result == 2 ? 2 : 1;
}
