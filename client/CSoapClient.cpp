/*
 * Gathers parameters in request_, then Call serialises them, posts the text and keeps the parsed
 * reply in response_. Call leaves request_ in place, so Reset has to come before the parameters of
 * the next request.
 */
#include "client/CSoapClient.h"

#include <tinyxml2.h>

#include <stdexcept>

#include "client/StringConversion.h"

namespace {

constexpr const char* kContentTypeLine = "Content-Type: text/xml; charset=utf-8";
constexpr std::string_view kSoapContentType = "application/soap+xml";

}  // namespace

CSoapClient::CSoapClient(const std::wstring& url, int port, int timeoutSeconds, ClientOptions options)
    : HtmlClient(url, port, timeoutSeconds, std::move(options)), request_(std::make_unique<SoapRequest>())
{
}

CSoapClient::~CSoapClient() = default;

void CSoapClient::Reset()
{
    request_ = std::make_unique<SoapRequest>();
    response_.reset();
}

void CSoapClient::AddParameter(const std::wstring& name, const std::wstring& value, const std::wstring& prefix)
{
    request_->AddParameter(coso::WStringToString(name).c_str(), coso::WStringToString(value).c_str(),
                           coso::WStringToString(prefix).c_str());
}

int CSoapClient::Call(const char* /*method*/)
{
    // Dropped before anything can fail, so that after a failed call Response() is null and not an
    // earlier call's reply.
    response_.reset();
    std::string body;
    request_->Serialize(&body);
    if (body.empty()) return E_SOAPCLIENT_EMPTY;
    std::string reply;
    const int result = Post(body, &reply);
    if (result < 0) return result;
    if (reply.empty()) return E_SOAPCLIENT_EMPTY;
    response_ = ParseResponse(reply);
    return response_ ? result : E_FAIL;
}

int CSoapClient::Post(const std::string& body, std::string* reply)
{
    std::string contentType;
    const int result = SendRequest(kContentTypeLine, body, &contentType, reply, false);
    // A SOAP fault comes with an HTTP error status such as 500; returning 0 lets Call go on to
    // parse its body. The prefix test also accepts a type followed by "; charset=utf-8".
    if (result == E_HTMLCLIENT_HTTP_STATUS && contentType.starts_with(kSoapContentType)) return 0;
    return result;
}

std::unique_ptr<SoapResponse> CSoapClient::ParseResponse(const std::string& reply)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(reply.data(), reply.size()) != tinyxml2::XML_SUCCESS || document.RootElement() == nullptr) {
        return nullptr;
    }
    // A length_error while the message is built counts as an unusable reply, so Call returns
    // E_FAIL and no such exception reaches its caller.
    try {
        return std::make_unique<SoapResponse>(document);
    } catch (const std::length_error&) {
        return nullptr;
    }
}
