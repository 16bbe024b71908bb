#include "testserver/TlsConnection.h"

#include <sys/socket.h>
#include <unistd.h>

TlsConnection::TlsConnection(SSL_CTX* context, int fd) : ssl_(SSL_new(context)), fd_(fd)
{
    if (ssl_ != nullptr) SSL_set_fd(ssl_, fd_);
}

TlsConnection::~TlsConnection()
{
    if (fd_ >= 0) close(fd_);
    SSL_free(ssl_);
}

bool TlsConnection::Handshake()
{
    return ssl_ != nullptr && SSL_accept(ssl_) == 1;
}

int TlsConnection::Read(char* buffer, int size)
{
    const int got = SSL_read(ssl_, buffer, size);
    return got > 0 ? got : 0;
}

bool TlsConnection::Write(std::string_view data)
{
    while (!data.empty()) {
        const int put = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
        if (put <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

void TlsConnection::Close()
{
    if (ssl_ != nullptr) SSL_shutdown(ssl_);
    close(fd_);
    fd_ = -1;
}

void TlsConnection::Reset()
{
    // A record the client cannot decrypt fails its next read at once; only after the
    // client gave up does the reset follow, so the data before it has been read.
    static constexpr unsigned char kBrokenRecord[5 + 32] = {23, 3, 3, 0, 32};
    if (write(fd_, kBrokenRecord, sizeof kBrokenRecord) == static_cast<ssize_t>(sizeof kBrokenRecord)) {
        char rest[512];
        while (read(fd_, rest, sizeof rest) > 0) {
        }
    }
    const linger abort{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd_);
    fd_ = -1;
}
