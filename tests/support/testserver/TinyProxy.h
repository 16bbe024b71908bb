// A real tinyproxy for one test: HTTP CONNECT on a free loopback port with Basic
// authentication, its own configuration in its own temporary folder; stopped
// with the object. It answers missing credentials with 407, bad ones with 401.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/testserver/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace testserver {

class TinyProxy {
public:
    // Returns once it accepts connections; throws when it does not start.
    TinyProxy(const std::string& user, const std::string& password);
    ~TinyProxy();

    int Port() const { return port_; }
    // "127.0.0.1:PORT", as a proxy server setting takes it.
    std::string Address() const;
    // Its log so far: a line "... CONNECT host:port ..." for every tunnel asked for.
    std::string Log() const;

private:
    bool Start(const std::string& user, const std::string& password);
    void Drain(int fd);

    testsupport::TempFolder folder_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string log_;
    bool closed_ = false;
};

}  // namespace testserver
