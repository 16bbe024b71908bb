#include "client/ClientOptions.h"

#include <cstdlib>

namespace {

// The XDG base folder for configuration files; a relative XDG_CONFIG_HOME is ignored.
std::filesystem::path ConfigHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::filesystem::path(home) / ".config";
    return {};
}

std::optional<ClientOptions> Fail(std::string* error, const char* why)
{
    if (error) *error = why;
    return std::nullopt;
}

}  // namespace

std::optional<ClientOptions> ClientOptions::FromSettings(const platform::Settings& settings, std::string* error)
{
    ClientOptions options;
    options.host = settings.Get("server", "host", "");
    if (options.host.empty()) return Fail(error, "[server] host is not set");
    if (settings.Get("server", "port")) {
        const auto port = settings.GetInt("server", "port", 1, 65535);
        if (!port) return Fail(error, "[server] port is not a port number");
        options.port = static_cast<int>(*port);
    }
    options.caFile = settings.Get("server", "ca_file", "");
    options.connectTo = settings.Get("server", "connect_to", "");
    options.proxyPassPhrase = coso::SecretString(settings.Get("proxy", "pass_phrase", ""));
    if (options.proxyPassPhrase.Empty()) return Fail(error, "[proxy] pass_phrase is not set");
    options.configHome = ConfigHome();
    return options;
}
