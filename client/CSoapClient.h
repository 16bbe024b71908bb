// A SOAP 1.2 client over HtmlClient: one request built by AddParameter, sent by
// Call, and the parsed reply of the last call.
#pragma once

#include <memory>
#include <string>

#include "client/HtmlClient.h"
#include "client/SoapRequest.h"
#include "client/SoapResponse.h"

class CSoapClient : public HtmlClient {
public:
    CSoapClient(const std::wstring& url, int port, int timeoutSeconds, ClientOptions options);
    ~CSoapClient() override;

    // A new empty request; the last reply is dropped.
    void Reset();
    // Throws coso::SWSConversionFailedException for a text beyond ISO 8859-1.
    void AddParameter(const std::wstring& name, const std::wstring& value, const std::wstring& prefix);
    // Posts the request and parses the reply. The method name is not sent. 0,
    // E_SOAPCLIENT_EMPTY for an empty request or reply, E_FAIL for a reply that
    // is no XML document, or the failure of Post.
    int Call(const char* method);
    // One POST; an HTTP error status whose reply is "application/soap+xml" (a SOAP
    // fault) counts as a delivered reply.
    int Post(const std::string& body, std::string* reply);
    // The reply's message, or null when it has no root element.
    static std::unique_ptr<SoapResponse> ParseResponse(const std::string& reply);

    // The reply of the last Call, or null.
    const SoapResponse* Response() const { return response_.get(); }

private:
    std::unique_ptr<SoapRequest> request_;
    std::unique_ptr<SoapResponse> response_;
};
