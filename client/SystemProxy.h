// The system's proxy for the management server: the environment's https_proxy,
// HTTPS_PROXY, all_proxy or ALL_PROXY (the first one set), unless no_proxy names
// the server. The URL's scheme gives the type: none or "http" an HTTP proxy,
// "socks4" and "socks5" those; any other scheme is not used.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "client/SecretString.h"

struct SystemProxy {
    std::string server;              // host, and a colon and the port when the URL has one
    int type = 0;                    // a ProxySettings::Type
    // Credentials inside the proxy URL (percent-decoded), for the transfer only.
    std::string user;
    coso::SecretString password;
};

using EnvironmentLookup = std::function<const char*(const char*)>;

// The proxy for a request to url, or nothing.
std::optional<SystemProxy> SystemProxyFor(const std::string& url, const EnvironmentLookup& lookup);

// The host name of url in lower case, or nothing when url does not parse.
std::optional<std::string> UrlHost(const std::string& url);
