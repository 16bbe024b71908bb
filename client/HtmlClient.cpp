/*
 * Sends a request over libcurl and looks for another way to the server when the connection fails.
 * SendRequest puts the fixed options on a fresh handle; Transfer then loads the stored proxy on
 * first use and runs Perform, which applies the current proxy before it starts libcurl. After a
 * failed connection SwitchProxy changes proxy_, the state these steps share, and a change that
 * worked is saved. proxy_ lasts as long as the client, so a later request starts with the proxy
 * the one before ended on.
 */
#include "client/HtmlClient.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "client/ProxySettingsFile.h"
#include "client/StringConversion.h"
#include "client/SystemProxy.h"

namespace {

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
// Frees the whole chain from its head, so one SlistPtr owns every line appended to it.
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

constexpr const char* kUserAgentLine = "User-Agent: TolvaneClient/2,0,0,0";

// curl_easy_setopt, skipped once an earlier option failed.
template <class T>
void SetOption(CURL* curl, CURLoption option, T value, CURLcode& result)
{
    if (result == CURLE_OK) result = curl_easy_setopt(curl, option, value);
}

long CurlProxyType(int type)
{
    switch (type) {
    case ProxySettings::kSocks4: return CURLPROXY_SOCKS4;
    case ProxySettings::kSocks5: return CURLPROXY_SOCKS5;
    default: return CURLPROXY_HTTP;
    }
}

// Failures that another way to the server may avoid.
bool ConnectionFailed(int code)
{
    return code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT;
}

// RFC 6761: a name under "invalid" never resolves, so it is refused at once
// instead of being asked of the network.
bool ReservedInvalidName(std::optional<std::string> host)
{
    if (!host) return false;
    // A trailing dot only marks the name as complete: "host.invalid." must match like
    // "host.invalid".
    if (host->ends_with('.')) host->pop_back();
    return *host == "invalid" || host->ends_with(".invalid");
}

// curl_global_init is not safe to race; the first client in the process makes it.
void InitialiseCurl()
{
    // A function-local static is initialised once even when several threads arrive together; the
    // others wait for it.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    static_cast<void>(initialised);
}

SlistPtr Append(SlistPtr list, const std::string& line)
{
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (longer == nullptr) return nullptr;  // the old list is still owned by list, and freed
    // For a list that is not empty libcurl returns the same head, so list must give it up before
    // the result is wrapped, or both owners would free it.
    static_cast<void>(list.release());
    return SlistPtr(longer);
}

// The caller's line first, then the User-Agent line; null when out of memory.
SlistPtr HeaderList(const std::string& headerLine)
{
    SlistPtr list;
    if (!headerLine.empty() && !(list = Append(nullptr, headerLine))) return nullptr;
    return Append(std::move(list), kUserAgentLine);
}

}  // namespace

HtmlClient::HtmlClient(const std::wstring& url, int port, int timeoutSeconds, ClientOptions options)
    : url_(url), port_(port), timeoutSeconds_(timeoutSeconds), options_(std::move(options))
{
}

HtmlClient::~HtmlClient() = default;

std::size_t HtmlClient::WriteCallback(char* data, std::size_t size, std::size_t count, void* userData)
{
    auto* out = static_cast<std::string*>(userData);
    const std::size_t n = size * count;
    // Each accepted piece keeps out within kMaxReplyBytes, so for a string that starts empty the
    // subtraction cannot wrap. With 1,048,000 of the 1,048,576 bytes used, a piece of 576 still
    // fits and one of 577 is refused.
    if (n > kMaxReplyBytes - out->size()) return 0;  // libcurl fails the transfer
    try {
        out->append(data, n);
    } catch (...) {
        // An exception must not unwind through libcurl's C frames; the short count fails the
        // transfer instead.
        return 0;
    }
    return n;
}

int HtmlClient::SendRequest(const std::string& headerLine, const std::string& body, std::string* contentTypeOut,
                            std::string* responseOut, bool get)
{
    std::string unusedType, unusedResponse;
    if (contentTypeOut == nullptr) contentTypeOut = &unusedType;
    if (responseOut == nullptr) responseOut = &unusedResponse;
    responseOut->clear();
    InitialiseCurl();
    const CurlPtr curl(curl_easy_init());
    const std::string url = coso::WStringToString(url_);
    // libcurl keeps pointers to the header list, the connect-to list and the POST body, not
    // copies, so all three must stay alive until Transfer returns.
    const SlistPtr headers = HeaderList(headerLine);
    const SlistPtr connectTo = options_.connectTo.empty() ? nullptr : Append(nullptr, options_.connectTo);

    // Stays in force when one of the lists could not be built, so that failure reaches
    // LastCurlCode like one of libcurl's own.
    int code = CURLE_OUT_OF_MEMORY;
    if (!curl) {
        code = CURLE_FAILED_INIT;
    } else if (headers && (connectTo || options_.connectTo.empty())) {
        code = SetRequestOptions(curl.get(), url, body, get, headers.get(), responseOut);
    }
    if (code == CURLE_OK) code = Transfer(curl.get(), url, connectTo.get(), contentTypeOut, responseOut);
    lastCurlCode_ = code;
    if (code != CURLE_OK) {
        responseOut->clear();  // what a broken transfer left is no reply
        return E_HTMLCLIENT_TRANSPORT;
    }
    const char* type = nullptr;
    long status = 0;
    // The type string belongs to the handle and is copied out before curl is cleaned up.
    if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) *contentTypeOut = type;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // libcurl follows no redirect unless asked to, so a 302 ends here as E_HTMLCLIENT_HTTP_STATUS.
    return status >= 200 && status <= 299 ? 0 : E_HTMLCLIENT_HTTP_STATUS;
}

// Sets what stays the same for every attempt on the handle; ApplyProxy sets what may change
// between them. Returns the code of the first option that failed, and SendRequest then starts no
// transfer.
int HtmlClient::SetRequestOptions(CURL* curl, const std::string& url, const std::string& body, bool get,
                                  curl_slist* headers, std::string* response) const
{
    CURLcode c = CURLE_OK;
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
    SetOption(curl, CURLOPT_NOSIGNAL, 1L, c);
    SetOption(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeoutSeconds_), c);
    SetOption(curl, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds_), c);
    SetOption(curl, CURLOPT_URL, url.c_str(), c);
    SetOption(curl, CURLOPT_PORT, static_cast<long>(port_), c);
    if (get) {
        SetOption(curl, CURLOPT_HTTPGET, 1L, c);
    } else {
        SetOption(curl, CURLOPT_POSTFIELDS, body.data(), c);
        // With the size given, the body may hold zero bytes; libcurl would otherwise measure it as
        // a C string.
        SetOption(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()), c);
    }
    SetOption(curl, CURLOPT_WRITEFUNCTION, &HtmlClient::WriteCallback, c);
    SetOption(curl, CURLOPT_WRITEDATA, static_cast<void*>(response), c);
    SetOption(curl, CURLOPT_SSL_VERIFYPEER, 1L, c);
    // The value 2 demands a certificate that names the URL's host, even when connectTo leads the
    // connection to another address.
    SetOption(curl, CURLOPT_SSL_VERIFYHOST, 2L, c);
    if (!options_.caFile.empty()) {  // then only the configured authority, as read at start, is trusted
        // The blob is a local of this block, so libcurl has to take its own copy of the
        // certificates.
        curl_blob certificates{const_cast<char*>(options_.caCertificates.data()), options_.caCertificates.size(),
                               CURL_BLOB_COPY};
        SetOption(curl, CURLOPT_CAINFO_BLOB, &certificates, c);
        // The default authority file and folder are cleared so that they add nothing to the blob.
        SetOption(curl, CURLOPT_CAINFO, static_cast<const char*>(nullptr), c);
        SetOption(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr), c);
    }
    SetOption(curl, CURLOPT_HTTPHEADER, headers, c);
    return c;
}

// At most four transfers: the first, its repeat after a broken receive through a
// proxy, one through a changed proxy after a failed connection, and its repeat.
int HtmlClient::Transfer(CURL* curl, const std::string& url, curl_slist* connectTo, std::string* contentType,
                         std::string* response)
{
    // Read once per client. Reading it again would undo a switch made by an earlier call.
    if (!settingsLoaded_) LoadProxySettings();
    const bool unresolvable = ReservedInvalidName(UrlHost(url));
    const auto perform = [&] { return Perform(curl, connectTo, unresolvable, contentType, response); };
    int code = perform();
    if (proxy_.enabled && code == CURLE_RECV_ERROR) code = perform();
    if (!ConnectionFailed(code)) return code;

    // For example, when the stored proxy refuses the connection, the switch goes direct; if that
    // works, the file is rewritten with the proxy off and no server.
    const bool changed = SwitchProxy(url);
    // Runs even when no other proxy was found, so a direct connection that failed gets one more
    // try.
    code = perform();
    if (changed && proxy_.enabled && code == CURLE_RECV_ERROR) code = perform();
    // Only a way that worked replaces the stored one: an outage keeps it.
    if (changed && code == CURLE_OK) SaveProxySettings();
    return code;
}

int HtmlClient::Perform(CURL* curl, curl_slist* connectTo, bool unresolvable, std::string* contentType,
                        std::string* response)
{
    // Emptied before each attempt, because WriteCallback appends and a repeat would otherwise add
    // its reply to the remains of the broken one.
    contentType->clear();
    response->clear();
    if (unresolvable && !proxy_.enabled) return CURLE_COULDNT_RESOLVE_HOST;  // a proxy resolves the name itself
    const int applied = ApplyProxy(curl, connectTo);
    return applied != CURLE_OK ? applied : curl_easy_perform(curl);
}

int HtmlClient::ApplyProxy(CURL* curl, curl_slist* connectTo) const
{
    // While the server comes from the environment, its own credentials are used; the stored ones
    // belong to another proxy and must not be sent to it.
    const std::string& user = proxyDetected_ ? detectedUser_ : proxy_.user;
    const coso::SecretString& password = proxyDetected_ ? detectedPassword_ : proxy_.password;
    const bool credentials = proxy_.enabled && (!user.empty() || !password.Empty());
    // Both always set, so libcurl never picks a proxy from the environment itself.
    CURLcode c = CURLE_OK;
    SetOption(curl, CURLOPT_PROXY, proxy_.enabled ? proxy_.server.c_str() : "", c);
    SetOption(curl, CURLOPT_NOPROXY, "", c);
    SetOption(curl, CURLOPT_PROXYTYPE, CurlProxyType(proxy_.type), c);
    // Null removes what an earlier attempt set on the same handle, so credentials do not outlast
    // their proxy.
    SetOption(curl, CURLOPT_PROXYUSERNAME, credentials ? user.c_str() : nullptr, c);
    SetOption(curl, CURLOPT_PROXYPASSWORD, credentials ? password.CStr() : nullptr, c);
    // CURLAUTH_ANY lets libcurl pick a method the proxy offers; without credentials the option
    // returns to its default, Basic.
    SetOption(curl, CURLOPT_PROXYAUTH, credentials ? static_cast<long>(CURLAUTH_ANY) : static_cast<long>(CURLAUTH_BASIC), c);
    // connectTo applies to direct connections only; null takes it off the handle while a proxy is
    // in use.
    SetOption(curl, CURLOPT_CONNECT_TO, proxy_.enabled ? nullptr : connectTo, c);
    return c;
}

bool HtmlClient::SwitchProxy(const std::string& url)
{
    if (proxy_.enabled) {
        // The server is dropped as well, so if the direct way fails later, the environment is
        // asked instead of this proxy being tried again.
        proxy_ = ProxySettings{};
        proxyDetected_ = false;
        return true;
    }
    // A proxy that the file holds but does not enable still has its server here, and it goes
    // before the environment's.
    if (proxy_.server.empty()) DetectSystemProxy(url);
    if (proxy_.server.empty()) return false;
    proxy_.enabled = true;
    return true;
}

void HtmlClient::DetectSystemProxy(const std::string& url)
{
    auto found = SystemProxyFor(url, [](const char* name) { return std::getenv(name); });
    if (!found) return;
    proxy_.server = found->server;
    proxy_.type = found->type;
    // SaveProxySettings writes proxy_ alone, so credentials kept in these separate fields stay out
    // of the file.
    detectedUser_ = found->user;
    detectedPassword_ = std::move(found->password);
    proxyDetected_ = true;
}

void HtmlClient::LoadProxySettings()
{
    proxy_ = ProxySettingsFile(options_.configHome, options_.proxyPassPhrase.View()).Load();
    settingsLoaded_ = true;
}

void HtmlClient::SaveProxySettings()
{
    // The result is dropped: a failed save does not change the outcome of a transfer that worked.
    ProxySettingsFile(options_.configHome, options_.proxyPassPhrase.View()).Save(proxy_);
}
