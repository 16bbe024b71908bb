// HTTPS on 127.0.0.1, one thread per connection, one request per connection.
#pragma once

#include <openssl/ssl.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testserver/ManagementService.h"
#include "testserver/RequestRecord.h"
#include "testserver/ServerConfig.h"

class TlsServer {
public:
    TlsServer(ManagementService& service, RequestRecord& record);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // Loads the certificate, binds the port and, unless refusing, accepts.
    bool Start(const ServerConfig& config, std::string* error);
    int Port() const { return port_; }
    // Stops accepting, ends every connection (stalled ones too) and joins them.
    void Stop();

private:
    struct ContextDeleter {
        void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
    };

    void AcceptLoop();
    void Serve(int fd);
    // Writes the reply, or stalls until Stop; true when the connection must end with a reset.
    bool Deliver(TlsConnection& connection, const Reply& reply);

    ManagementService& service_;
    RequestRecord& record_;
    std::unique_ptr<SSL_CTX, ContextDeleter> context_;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread acceptor_;

    std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::set<int> liveFds_;
    std::vector<std::thread> workers_;
};
