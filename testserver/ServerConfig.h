// The command line of ovms-testserver.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testserver/Failure.h"

struct ServerConfig {
    std::string certificate;           // --cert FILE (PEM chain)
    std::string key;                   // --key FILE (PEM)
    int port = 0;                      // --port N; 0 picks a free one
    std::set<std::string> ovmsIds;     // --ovms-id ID, repeated: the IDs enrolment knows
    std::string recordFile;            // --record FILE: every request as a JSON line
    std::vector<Failure> failures;     // --fail ACTION, repeated: one per request, in order
    bool refuse = false;               // --refuse: hold the port but refuse connections
    int readyFd = -1;                  // --ready-fd N: the port and a line feed, once listening

    static constexpr const char* kUsage =
        "usage: ovms-testserver --cert FILE --key FILE [--port N] [--ovms-id ID]... [--record FILE]\n"
        "                       [--fail ACTION]... [--refuse] [--ready-fd N]\n"
        "ACTION: ok | status=N | soapfault | empty | notxml | big | stall | reset\n";

    // Nothing, with the reason in *error, for a bad command line.
    static std::optional<ServerConfig> Parse(int argc, char** argv, std::string* error);
};
