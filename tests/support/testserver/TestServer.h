// An ovms-testserver of its own for one test: its own temporary folder, a free
// loopback port, its request record; stopped with the object.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/testserver/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace testserver {

struct TestServerOptions {
    // The certificate pair of the test data: "server", "wronghost", "expired", "untrusted".
    std::string certificate = "server";
    std::vector<std::string> ovmsIds;      // the OVMS IDs the enrolment knows
    // How the next requests are answered, one action each, in order; then normally:
    // "ok", "status=N", "soapfault", "empty", "notxml", "big", "stall", "reset".
    std::vector<std::string> failures;
    bool refuse = false;                   // hold the port, refuse every connection
};

// One request as the server recorded it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;

    // The first header of that name (any case), or nothing.
    std::optional<std::string> Header(std::string_view name) const;
};

class TestServer {
public:
    // Returns once the server listens; throws when it does not start.
    explicit TestServer(const TestServerOptions& options = {});
    ~TestServer();

    int Port() const { return port_; }
    // The [server] connect_to value that sends host:port of the test settings here,
    // so clients reach this server under the real name.
    std::string ConnectTo() const;
    // Every request so far, in order of arrival.
    std::vector<RecordedRequest> Requests() const;
    const std::filesystem::path& Folder() const { return folder_.Path(); }

private:
    testsupport::TempFolder folder_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

}  // namespace testserver
