// One HTTPS request to the management server per SendRequest, over libcurl's easy
// interface, through the proxy of the proxy settings file. When the connection
// fails it tries once more through the stored or the system's proxy, or without
// the proxy that failed, and stores that change when the changed transfer worked.
#pragma once

#include <cstddef>
#include <string>

#include "client/ClientOptions.h"
#include "client/ClientResults.h"
#include "client/ProxySettings.h"

using CURL = void;
struct curl_slist;

class HtmlClient {
public:
    // Largest reply body taken; a longer one fails the transfer.
    static constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 20;

    // timeoutSeconds bounds the connection and the whole transfer.
    HtmlClient(const std::wstring& url, int port, int timeoutSeconds, ClientOptions options);
    virtual ~HtmlClient();
    HtmlClient(const HtmlClient&) = delete;
    HtmlClient& operator=(const HtmlClient&) = delete;

    // headerLine: one complete header line, sent before the User-Agent line. A
    // POST of body, or a GET (no body). responseOut gets the reply body and
    // contentTypeOut the reply's content type ("" when it has none); both are
    // emptied before every transfer and stay empty after a transport failure.
    // 0 for an HTTP status of 200 to 299, E_HTMLCLIENT_HTTP_STATUS for another
    // status (body and type delivered), else E_HTMLCLIENT_TRANSPORT. Throws
    // coso::SWSConversionFailedException for a URL beyond ISO 8859-1.
    virtual int SendRequest(const std::string& headerLine, const std::string& body, std::string* contentTypeOut,
                            std::string* responseOut, bool get);

    // libcurl's code of the last transfer of the last call (0 success).
    int LastCurlCode() const { return lastCurlCode_; }

    // libcurl's write function: appends to the std::string given as user data, up
    // to kMaxReplyBytes in all.
    static std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* userData);

private:
    int SetRequestOptions(CURL* curl, const std::string& url, const std::string& body, bool get, curl_slist* headers,
                          std::string* response) const;
    int Transfer(CURL* curl, const std::string& url, curl_slist* connectTo, std::string* contentType,
                 std::string* response);
    void LoadProxySettings();
    void SaveProxySettings();
    // Takes the server, type and credentials of the environment's proxy for url.
    void DetectSystemProxy(const std::string& url);
    // After a failed connection: the stored or the system's proxy when none was
    // used, no proxy when one was. True when the proxy changed.
    bool SwitchProxy(const std::string& url);
    int ApplyProxy(CURL* curl, curl_slist* connectTo) const;
    // unresolvable: the server's name is reserved as invalid; a direct transfer fails at once.
    int Perform(CURL* curl, curl_slist* connectTo, bool unresolvable, std::string* contentType,
                std::string* response);

    std::wstring url_;
    int port_;
    int timeoutSeconds_;
    ClientOptions options_;
    int lastCurlCode_ = 0;
    bool settingsLoaded_ = false;
    ProxySettings proxy_;
    // Credentials from the environment's proxy URL: used, never stored.
    bool proxyDetected_ = false;
    std::string detectedUser_;
    coso::SecretString detectedPassword_;
};
