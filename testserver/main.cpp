// ovms-testserver: the management server on loopback, for tests and the demo.
// Runs until SIGTERM, SIGINT or SIGHUP, or until its parent process ends.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "testserver/ManagementService.h"
#include "testserver/RequestRecord.h"
#include "testserver/ServerConfig.h"
#include "testserver/TlsServer.h"

namespace {

// The port and a line feed, once; false when the reader has gone.
bool ReportReady(int fd, int port)
{
    const std::string line = std::to_string(port) + "\n";
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return written;
}

}  // namespace

int main(int argc, char** argv)
{
    // Every thread leaves these signals to sigwait below; a client that goes away
    // while we write must not end the process.
    sigset_t stop;
    sigemptyset(&stop);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop, signal);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    std::string error;
    const auto config = ServerConfig::Parse(argc, argv, &error);
    if (!config) {
        std::fprintf(stderr, "ovms-testserver: %s\n%s", error.c_str(), ServerConfig::kUsage);
        return 2;
    }
    RequestRecord record(config->recordFile);
    if (!record.Usable()) {
        std::fprintf(stderr, "ovms-testserver: cannot write %s\n", config->recordFile.c_str());
        return 1;
    }
    ManagementService service(config->ovmsIds, config->failures);
    TlsServer server(service, record);
    if (!server.Start(*config, &error)) {
        std::fprintf(stderr, "ovms-testserver: %s\n", error.c_str());
        return 1;
    }
    if (config->readyFd >= 0 && !ReportReady(config->readyFd, server.Port())) return 1;
    std::fprintf(stderr, "ovms-testserver: listening on 127.0.0.1:%d\n", server.Port());

    int received = 0;
    sigwait(&stop, &received);
    server.Stop();
    return 0;
}
