// The proxy an HTTP client uses, as the proxy settings file keeps it.
#pragma once

#include <string>

#include "client/SecretString.h"

struct ProxySettings {
    // The codes of the settings file's type line.
    enum Type : int { kHttp = 0, kSocks4 = 1, kSocks5 = 2 };

    bool enabled = false;
    std::string server;             // as libcurl takes it: host, a colon and the port
    int type = kHttp;
    std::string user;
    coso::SecretString password;    // clear text while in memory
};
