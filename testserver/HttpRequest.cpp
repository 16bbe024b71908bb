/*
 * Reads one request from a TLS connection into an HttpRequest. ReadRequest collects bytes until
 * the blank line that ends the head, lets ParseHead split that head, takes the body's size from
 * ContentLength and reads on until the body is complete. A failure at one of these steps gives
 * nothing, and TlsServer::Serve then closes the connection without an answer.
 */
#include "testserver/HttpRequest.h"

#include <strings.h>

#include <charconv>

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 4 * 1024 * 1024;

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    // Without this, text of blanks alone would hand npos to substr, which throws.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Request line and header lines; false when they are not HTTP.
bool ParseHead(std::string_view head, HttpRequest& request)
{
    std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos ||
        !line.substr(second + 1).starts_with("HTTP/1.")) {
        return false;
    }
    request.method = line.substr(0, first);
    request.path = line.substr(first + 1, second - first - 1);
    // The head comes without its final line end, so the last header finds npos; substr then clamps
    // the huge count to the rest of the text and the loop ends.
    while (end != std::string_view::npos && end + 2 < head.size()) {
        const std::size_t start = end + 2;
        end = head.find("\r\n", start);
        const std::string_view header = head.substr(start, end - start);
        const auto colon = header.find(':');
        if (colon == std::string_view::npos) return false;
        request.headers.emplace_back(header.substr(0, colon), Trim(header.substr(colon + 1)));
    }
    return true;
}

std::optional<std::size_t> ContentLength(const HttpRequest& request)
{
    const auto text = request.Header("Content-Length");
    if (!text) return 0;
    std::size_t length = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), length);
    // A sign or a list such as "5, 5" is refused too, and a length over the limit before more of
    // the body is read.
    if (ec != std::errc() || end != text->data() + text->size() || length > kMaxBody) return std::nullopt;
    return length;
}

}  // namespace

std::optional<std::string> HttpRequest::Header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    }
    return std::nullopt;
}

std::optional<HttpRequest> ReadRequest(TlsConnection& connection)
{
    std::string data;
    char chunk[16 * 1024];
    std::size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > kMaxHead) return std::nullopt;
        const int got = connection.Read(chunk, sizeof chunk);
        if (got == 0) return std::nullopt;
        data.append(chunk, static_cast<std::size_t>(got));
    }
    HttpRequest request;
    if (!ParseHead(std::string_view(data).substr(0, headEnd), request)) return std::nullopt;
    const auto length = ContentLength(request);
    // Only Content-Length tells where a body ends here, so a request with Transfer-Encoding is
    // refused even if it has both.
    if (!length || request.Header("Transfer-Encoding")) return std::nullopt;
    // A client that sent this header may hold back its body until the interim answer arrives;
    // without it both sides would wait for each other.
    const auto expect = request.Header("Expect");
    if (expect && strcasecmp(expect->c_str(), "100-continue") == 0 &&
        !connection.Write("HTTP/1.1 100 Continue\r\n\r\n")) {
        return std::nullopt;
    }
    // The reads for the head may already have brought in the start of the body; the 4 skips the
    // blank line.
    request.body = data.substr(headEnd + 4);
    while (request.body.size() < *length) {
        const int got = connection.Read(chunk, sizeof chunk);
        if (got == 0) return std::nullopt;
        request.body.append(chunk, static_cast<std::size_t>(got));
    }
    request.body.resize(*length);
    return request;
}
