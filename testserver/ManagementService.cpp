/*
 * Chooses the reply to a request but leaves the sending to TlsServer, which follows
 * Reply::Delivery. Answer uses up the next scripted failure, if one is left, and otherwise takes
 * the reply from Normal, which routes by path to the fixed SOAP reply or to Enrol. Enrol remembers
 * accepted drives in enrolled_, so an answer can depend on earlier requests. Connection threads
 * share the script and that set under mutex_.
 */
#include "testserver/ManagementService.h"

#include <algorithm>

namespace {

constexpr std::string_view kSoapPath = "/wsf/webservice.php";
constexpr std::string_view kEnrolPrefix = "/app.php/device/enroll/";
constexpr const char* kSoapType = "application/soap+xml; charset=utf-8";

constexpr const char* kNoopReply =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
    "<soap:Body><m:TestResponse xmlns:m=\"urn:ovms\">OK</m:TestResponse></soap:Body></soap:Envelope>";

constexpr const char* kFaultReply =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault>"
    "<soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code>"
    "<soap:Reason><soap:Text xml:lang=\"en\">Service unavailable</soap:Text></soap:Reason>"
    "</soap:Fault></soap:Body></soap:Envelope>";

const char* ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // A script may name any status from 100 to 599, so codes outside this table need a phrase as
    // well: 418 becomes "418 Status".
    default: return "Status";
    }
}

Reply ErrorPage(int status)
{
    const std::string title = std::to_string(status) + " " + ReasonPhrase(status);
    return Reply{status, "text/html; charset=utf-8",
                 "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>"};
}

Reply Text(std::string text)
{
    return Reply{200, "text/plain; charset=utf-8", std::move(text)};
}

// The parts are views into text, which must outlive them. Empty parts are kept: "a//b" gives "a",
// "" and "b", and a trailing separator adds an empty last part, so the count of parts is exact.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool IsProductId(std::string_view segment)
{
    // Upper case only: "0A1F" passes, "0a1f" does not.
    return segment.size() == 4 && std::all_of(segment.begin(), segment.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

}  // namespace

std::string Reply::Head(std::size_t announcedLength) const
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
    if (!contentType.empty()) head += "Content-Type: " + contentType + "\r\n";
    return head + "Content-Length: " + std::to_string(announcedLength) + "\r\nConnection: close\r\n\r\n";
}

ManagementService::ManagementService(std::set<std::string> ovmsIds, const std::vector<Failure>& script)
    : ovmsIds_(std::move(ovmsIds)), script_(script.begin(), script.end())
{
}

Reply ManagementService::Answer(const HttpRequest& request)
{
    // Held for the whole call, so two requests can't take the same script entry or both enrol a
    // drive as new. Normal and Enrol run under it and must not lock it again.
    std::lock_guard lock(mutex_);
    Failure failure;
    // Every request uses an entry, whatever its path. With "ok" and "status=503" the first request
    // is answered normally, the second with 503, and later ones normally again, since a default
    // Failure is Kind::None.
    if (!script_.empty()) {
        failure = script_.front();
        script_.pop_front();
    }
    switch (failure.kind) {
    case Failure::Kind::None: return Normal(request);
    case Failure::Kind::Status: return ErrorPage(failure.status);
    case Failure::Kind::SoapFault: return Reply{500, kSoapType, kFaultReply};
    case Failure::Kind::Empty: return Reply{200, kSoapType, ""};
    case Failure::Kind::NotXml: return Text("This is not an XML document.");
    case Failure::Kind::Big: return Reply{200, kSoapType, std::string(2 * 1024 * 1024, 'x')};
    case Failure::Kind::Stall: return Reply{200, "", "", Reply::Delivery::Stall};
    case Failure::Kind::Reset: {
        // The request takes full effect before the cut: a drive is enrolled although its client
        // never gets the complete answer, so a retry is told "Code already registered".
        Reply reply = Normal(request);
        reply.delivery = Reply::Delivery::Reset;
        return reply;
    }
    }
    return ErrorPage(500);
}

Reply ManagementService::Normal(const HttpRequest& request)
{
    const bool soap = request.path == kSoapPath;
    const bool enrol = request.path.starts_with(kEnrolPrefix);
    // The path is judged before the method: an unknown path gives 404 even for a POST, a known one
    // 405 for a GET.
    if (!soap && !enrol) return ErrorPage(404);
    if (request.method != "POST") return ErrorPage(405);
    if (soap) return Reply{200, kSoapType, kNoopReply};
    return Enrol(std::string_view(request.path).substr(kEnrolPrefix.size()));
}

// ID/5C2E/PID/SERIAL/VENDOR/PRODUCT/TolvaneClient, each segment taken as sent, without
// decoding: an ID is known only in the form the client put into the path.
Reply ManagementService::Enrol(std::string_view segments)
{
    const std::vector<std::string_view> parts = Split(segments, '/');
    // The count must be exact, so a trailing slash, which makes eight parts, is refused. It is
    // also tested first, which keeps the indexes after it in range.
    const bool matches = parts.size() == 7 && ovmsIds_.contains(std::string(parts[0])) && parts[1] == "5C2E" &&
                         IsProductId(parts[2]) && !parts[3].empty() && !parts[4].empty() && !parts[5].empty() &&
                         parts[6] == "TolvaneClient";
    // A refusal still has status 200; only the text tells the client.
    if (!matches) return Text("Code not found");
    // The OVMS ID is left out, so the same drive under another known ID counts as already
    // registered. The parts hold no slash themselves, so different drives can't join to the same
    // string.
    const std::string identity = std::string(parts[1]) + "/" + std::string(parts[2]) + "/" + std::string(parts[3]);
    const bool added = enrolled_.emplace(identity).second;
    return Text(added ? "Code accepted" : "Code already registered");
}
