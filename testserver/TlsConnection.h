// One accepted TLS connection; the socket is closed with the object.
#pragma once

#include <openssl/ssl.h>

#include <string_view>

class TlsConnection {
public:
    TlsConnection(SSL_CTX* context, int fd);
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    // False when the client gave up (for example over the certificate).
    bool Handshake();
    // Bytes read into buffer, or 0 when the peer closed or the read failed.
    int Read(char* buffer, int size);
    bool Write(std::string_view data);
    // Ends the TLS session cleanly and closes the socket.
    void Close();
    // Breaks the stream after what was written (the client's next read fails),
    // then closes the socket with a TCP reset, without ending the TLS session.
    void Reset();

private:
    SSL* ssl_;
    int fd_;
};
