// The system's proxy variables as HtmlClient reads them after a failed connection:
// https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY and no_proxy, each unset or set to
// outside text, for one of the server addresses a settings file may name.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "client/ProxySettings.h"
#include "client/SystemProxy.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"

namespace {

using fuzz::Require;

constexpr const char* kServerUrls[] = {
    "https://ovms.tolvane.test/wsf/webservice.php",
    "https://ovms.tolvane.test:8443/app.php/device/enroll/x",
    "https://10.0.0.7/wsf/webservice.php",
    "https://[::1]:443/wsf/webservice.php",
};

bool IsHostAndPort(const std::string& server)
{
    for (const char c : server) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '@' || c == '/') return false;
    }
    return !server.empty() && server.front() != ':';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    const std::string url = kServerUrls[input.Byte() % std::size(kServerUrls)];
    const std::uint8_t unset = input.Byte();  // bit i: the i-th variable is not set at all
    std::map<std::string, std::string> environment;
    int bit = 0;
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy"}) {
        std::string value = input.TextPart();
        if ((unset >> bit++ & 1) == 0) environment[name] = value.substr(0, value.find('\0'));
    }

    const auto proxy = SystemProxyFor(url, [&](const char* name) -> const char* {
        const auto it = environment.find(name);
        return it == environment.end() ? nullptr : it->second.c_str();
    });
    if (!proxy) return 0;
    Require(IsHostAndPort(proxy->server), "the server is a host and a port, without credentials or a path");
    Require(proxy->type == ProxySettings::kHttp || proxy->type == ProxySettings::kSocks4 ||
                proxy->type == ProxySettings::kSocks5,
            "the type is one of the three");
    return 0;
}
