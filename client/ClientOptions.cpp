#include "client/ClientOptions.h"

#include <cstdlib>

#include "platform/TrustedFile.h"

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

std::optional<ClientOptions> Fail(std::string* error, const std::string& why)
{
    if (error) *error = why;
    return std::nullopt;
}

// The CA file's certificates; nothing, with why naming the file, unless it is trusted.
std::optional<std::string> ReadCaFile(const std::filesystem::path& file, std::string* why)
{
    const std::string name = "CA file " + file.string() + " ";
    auto opened = platform::OpenTrustedFile(file, platform::Readers::kAnyone, why);
    std::optional<std::string> text;
    if (opened) text = opened->Read(ClientOptions::kMaxCaFileBytes, why);
    if (text && text->empty()) *why = "is empty";
    if (!text || text->empty()) {
        *why = name + *why;
        return std::nullopt;
    }
    return text;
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
    if (!options.caFile.empty()) {
        std::string why;
        auto certificates = ReadCaFile(options.caFile, &why);
        if (!certificates) return Fail(error, why);
        options.caCertificates = std::move(*certificates);
    }
    options.connectTo = settings.Get("server", "connect_to", "");
    options.proxyPassPhrase = coso::SecretString(settings.Get("proxy", "pass_phrase", ""));
    if (options.proxyPassPhrase.Empty()) return Fail(error, "[proxy] pass_phrase is not set");
    options.configHome = ConfigHome();
    return options;
}
