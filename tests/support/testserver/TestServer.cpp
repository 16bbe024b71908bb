/*
 * Starts the ovms-testserver program as a child process and reads back what it recorded. The
 * constructor turns the options into arguments, gives the child a pipe end and a log file, then
 * waits for the port number to arrive on the pipe. ConnectTo builds on that port, and Requests
 * parses the record file the child was told to write.
 */
#include "tests/support/testserver/TestServer.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "tests/support/testserver/TestData.h"

namespace testserver {
namespace {

constexpr int kStartSeconds = 20;

std::filesystem::path RecordFile(const std::filesystem::path& folder)
{
    return folder / "requests.jsonl";
}

class Pipe {
public:
    Pipe()
    {
        if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    }
    ~Pipe()
    {
        CloseWriteEnd();
        close(fds_[0]);
    }
    int ReadEnd() const { return fds_[0]; }
    int WriteEnd() const { return fds_[1]; }
    // Setting -1 makes a second call do nothing: the TestServer constructor closes this end early,
    // and the destructor must not close a number the system may have reused.
    void CloseWriteEnd()
    {
        if (fds_[1] >= 0) close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2];
};

}  // namespace

std::optional<std::string> RecordedRequest::Header(std::string_view name) const
{
    // The sizes must match first, so "Host" does not match "Hostname"; the length bound also means
    // the view needs no terminator.
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    }
    return std::nullopt;
}

TestServer::TestServer(const TestServerOptions& options)
{
    std::vector<std::string> argv = {TOLVANE_TESTSERVER_PROGRAM,
                                     "--cert", TlsFile(options.certificate + ".pem").string(),
                                     "--key", TlsFile(options.certificate + ".key").string(),
                                     "--port", "0",
                                     "--record", RecordFile(Folder()).string(),
                                     "--ready-fd", "3"};
    for (const std::string& id : options.ovmsIds) argv.insert(argv.end(), {"--ovms-id", id});
    for (const std::string& failure : options.failures) argv.insert(argv.end(), {"--fail", failure});
    if (options.refuse) argv.push_back("--refuse");

    Pipe ready;
    const int log = open((Folder() / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    try {
        process_ = std::make_unique<ChildProcess>(argv, ready.WriteEnd(), log);
    } catch (...) {
        close(log);
        throw;
    }
    close(log);
    // While this process holds a write end, a child that exits early cannot cause end of file on
    // the read end.
    ready.CloseWriteEnd();
    try {
        port_ = std::stoi(ReadLine(ready.ReadEnd(), kStartSeconds));
    } catch (const std::exception& e) {
        // The log is read before the exception leaves, because unwinding the constructor destroys
        // folder_.
        std::ifstream log(Folder() / "server.log");
        const std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        throw std::runtime_error(std::string("ovms-testserver did not start: ") + e.what() + "\n" + output);
    }
}

// Members go in reverse order of declaration, so process_ is gone before folder_ is.
TestServer::~TestServer() = default;

std::string TestServer::ConnectTo() const
{
    const platform::Settings settings = TestSettings();
    return settings.Get("server", "host", "") + ":" + settings.Get("server", "port", "443") + ":127.0.0.1:" +
           std::to_string(port_);
}

// Rereads the whole record on each call; without a file the list is empty, and a line that is not
// valid JSON throws.
std::vector<RecordedRequest> TestServer::Requests() const
{
    std::vector<RecordedRequest> requests;
    std::ifstream in(RecordFile(Folder()));
    for (std::string line; std::getline(in, line);) {
        const auto json = nlohmann::json::parse(line);
        requests.push_back({json.at("method"), json.at("path"),
                            json.at("headers").get<std::vector<std::pair<std::string, std::string>>>(),
                            json.at("body")});
    }
    return requests;
}

}  // namespace testserver
