/*
 * Finds the proxy for a URL from environment values that the caller's lookup supplies.
 * SystemProxyFor takes the URL's host, tests it against no_proxy, then hands the first non-empty
 * proxy variable to FromProxyUrl, which uses libcurl's URL parser to split it into type, server
 * and credentials. A URL without a host, an excluded host and a proxy value that cannot be used
 * all give nothing.
 */
#include "client/SystemProxy.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <sstream>

#include "client/ProxySettings.h"
#include "platform/SecureBytes.h"

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

// A string libcurl made; wiped before it is freed, since it may hold a password.
struct CurlText {
    char* text = nullptr;
    CurlText() = default;
    CurlText(const CurlText&) = delete;
    CurlText& operator=(const CurlText&) = delete;
    ~CurlText()
    {
        if (text == nullptr) return;
        platform::SecureWipe(text, std::strlen(text));
        curl_free(text);
    }
};

// One part of a parsed URL, or nothing.
std::optional<std::string> UrlPart(CURLU* url, CURLUPart part, unsigned int flags = 0)
{
    CurlText value;
    if (curl_url_get(url, part, &value.text, flags) != CURLUE_OK || value.text == nullptr) return std::nullopt;
    return std::string(value.text);
}

UrlPtr Parse(const std::string& text)
{
    UrlPtr url(curl_url());
    // The flag makes libcurl accept schemes it does not support itself, so the choice of usable
    // proxy schemes is left to TypeOfScheme.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return nullptr;
    }
    return url;
}

std::string Lower(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// no_proxy: names separated by commas; "*" matches every host, a name matches
// itself and every host under it (a leading dot is ignored).
bool Excluded(const std::string& host, const char* noProxy)
{
    if (noProxy == nullptr) return false;
    std::istringstream list(noProxy);
    for (std::string entry; std::getline(list, entry, ',');) {
        // For an entry of blanks only, the search gives npos and this erases the whole entry,
        // which is skipped further down.
        entry.erase(0, entry.find_first_not_of(" \t"));
        entry.erase(entry.find_last_not_of(" \t") + 1);
        if (entry == "*") return true;
        if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
        entry = Lower(entry);
        if (entry.empty()) continue;
        if (host == entry) return true;
        // The match must start right after a dot. With the entry "b.test", the host "a.b.test" has
        // its dot at 8 - 6 - 1 = 1 and is excluded, while "ab.test" has an "a" at 0 and is not.
        if (host.size() > entry.size() && host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
            host[host.size() - entry.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

std::optional<int> TypeOfScheme(const std::string& scheme)
{
    if (scheme == "http") return ProxySettings::kHttp;
    if (scheme == "socks4") return ProxySettings::kSocks4;
    if (scheme == "socks5") return ProxySettings::kSocks5;
    return std::nullopt;
}

std::optional<SystemProxy> FromProxyUrl(std::string text)
{
    if (text.find("://") == std::string::npos) text = "http://" + text;
    const UrlPtr url = Parse(text);
    if (!url) return std::nullopt;
    const auto scheme = UrlPart(url.get(), CURLUPART_SCHEME);
    const auto type = scheme ? TypeOfScheme(Lower(*scheme)) : std::nullopt;
    const auto host = UrlPart(url.get(), CURLUPART_HOST);
    if (!type || !host || host->empty()) return std::nullopt;

    SystemProxy proxy;
    proxy.type = *type;
    proxy.server = *host;
    // libcurl reports no port unless the URL spells one out, so no default port is added here.
    if (const auto port = UrlPart(url.get(), CURLUPART_PORT)) proxy.server += ":" + *port;
    proxy.user = UrlPart(url.get(), CURLUPART_USER, CURLU_URLDECODE).value_or("");
    // Read without UrlPart, which would leave one more copy in a std::string that is not wiped.
    CurlText password;
    if (curl_url_get(url.get(), CURLUPART_PASSWORD, &password.text, CURLU_URLDECODE) == CURLUE_OK && password.text) {
        proxy.password = coso::SecretString(password.text);
    }
    return proxy;
}

}  // namespace

std::optional<SystemProxy> SystemProxyFor(const std::string& url, const EnvironmentLookup& lookup)
{
    const auto host = UrlHost(url);
    // UrlHost has already lowered the host; Excluded lowers only the entries and relies on that.
    if (!host || Excluded(*host, lookup("no_proxy"))) return std::nullopt;
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = lookup(name);
        // An empty variable counts as unset. The first non-empty one decides: if its URL cannot be
        // used, the later names are not tried.
        if (value != nullptr && value[0] != '\0') return FromProxyUrl(value);
    }
    return std::nullopt;
}

std::optional<std::string> UrlHost(const std::string& url)
{
    const UrlPtr parsed = Parse(url);
    const auto host = parsed ? UrlPart(parsed.get(), CURLUPART_HOST) : std::nullopt;
    return host ? std::optional<std::string>(Lower(*host)) : std::nullopt;
}
