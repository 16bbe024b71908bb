/*
 * Listens on the loopback address, with one thread accepting and one more for each connection.
 * AcceptLoop passes each socket to Serve, which reads the request, records it, asks the service
 * for a reply and lets Deliver send it. mutex_ guards stopped_ and liveFds_, and workers_ while
 * connections are accepted. Stop wakes whatever may be blocked and then joins the threads. The
 * service and the record are held by reference and must outlive the server.
 */
#include "testserver/TlsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string OpenSslError(const char* what)
{
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return std::string(what) + ": " + text;
}

}  // namespace

TlsServer::TlsServer(ManagementService& service, RequestRecord& record) : service_(service), record_(record) {}

TlsServer::~TlsServer()
{
    Stop();
}

bool TlsServer::Start(const ServerConfig& config, std::string* error)
{
    context_.reset(SSL_CTX_new(TLS_server_method()));
    if (!context_ || SSL_CTX_set_min_proto_version(context_.get(), TLS1_2_VERSION) != 1) {
        *error = OpenSslError("TLS context");
        return false;
    }
    if (SSL_CTX_use_certificate_chain_file(context_.get(), config.certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_.get(), config.key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context_.get()) != 1) {
        *error = OpenSslError("certificate or key");
        return false;
    }

    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(config.port));
    socklen_t length = sizeof address;
    const int reuse = 1;
    // With port 0 the system picks one at bind, and getsockname writes it back into address, from
    // where port_ is taken.
    if (listenFd_ < 0 || setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (!config.refuse && listen(listenFd_, 64) != 0)) {
        *error = std::string("port: ") + std::strerror(errno);
        return false;
    }
    port_ = ntohs(address.sin_port);
    // A bound socket that does not listen answers every connection with a reset.
    if (!config.refuse) acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void TlsServer::Stop()
{
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        // Makes blocked reads return but leaves the closing to the TlsConnection that owns the
        // socket.
        for (const int fd : liveFds_) shutdown(fd, SHUT_RDWR);
    }
    // Wakes the stalled replies waiting in Deliver.
    stopping_.notify_all();
    if (listenFd_ >= 0) shutdown(listenFd_, SHUT_RDWR);
    // The acceptor goes first because it adds to workers_; after that the vector no longer changes
    // and needs no lock. Holding mutex_ here would deadlock, since Serve takes it before it ends.
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& worker : workers_) worker.join();
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
}

void TlsServer::AcceptLoop()
{
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // These concern a single call or connection, so accepting goes on.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // shut down by Stop
        }
        std::lock_guard lock(mutex_);
        // Stop may have run between accept4 and the lock; its pass over liveFds_ missed this
        // socket, so no worker may start for it.
        if (stopped_) {
            close(fd);
            return;
        }
        // Entered before the thread starts, so that Serve can't erase the number before it is
        // there.
        liveFds_.insert(fd);
        workers_.emplace_back([this, fd] { Serve(fd); });
    }
}

void TlsServer::Serve(int fd)
{
    const timeval patience{30, 0};  // a client that sends nothing does not hold a thread for ever
    // The limit holds for each receive, not for the whole request; when it expires, Read returns 0
    // and the request is given up.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    TlsConnection connection(context_.get(), fd);
    bool reset = false;
    if (connection.Handshake()) {
        if (const auto request = ReadRequest(connection)) {
            record_.Add(*request);
            reset = Deliver(connection, service_.Answer(*request));
        }
    }
    {
        std::lock_guard lock(mutex_);
        liveFds_.erase(fd);  // before the number is closed and can be reused
    }
    if (reset) {
        connection.Reset();
    } else {
        connection.Close();
    }
}

bool TlsServer::Deliver(TlsConnection& connection, const Reply& reply)
{
    switch (reply.delivery) {
    case Reply::Delivery::Whole:
        connection.Write(reply.Head(reply.body.size()) + reply.body);
        return false;
    case Reply::Delivery::Stall: {
        std::unique_lock lock(mutex_);
        // The wait releases mutex_, so other connections go on meanwhile; if Stop has already run,
        // it returns at once.
        stopping_.wait(lock, [this] { return stopped_; });
        return false;
    }
    // A body of 100 bytes is announced as 201; the added 1 keeps the promise too large even for an
    // empty body.
    case Reply::Delivery::Reset:
        // More is announced than sent, so the client is still reading when the reset comes.
        connection.Write(reply.Head(2 * reply.body.size() + 1) + reply.body);
        return true;
    }
    return false;
}
