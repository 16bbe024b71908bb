// One HTTP/1.1 request as the server received it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testserver/TlsConnection.h"

struct HttpRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
    std::string body;

    // The first header of that name (any case), or nothing.
    std::optional<std::string> Header(std::string_view name) const;
};

// Reads one request (a body only by Content-Length). Nothing when the client
// closed, sent no HTTP request, or more than the server takes.
std::optional<HttpRequest> ReadRequest(TlsConnection& connection);
