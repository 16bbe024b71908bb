/*
 * Turns the settings into client options, checking host, port, CA file and proxy pass phrase in
 * that order and stopping at the first fault. The pass phrase is demanded whether or not a proxy
 * is in use.
 */
#include "client/ClientOptions.h"

#include <cstdlib>

#include "platform/PathSettings.h"

namespace {

// The XDG base folder for configuration files; a relative XDG_CONFIG_HOME is ignored.
std::filesystem::path ConfigHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::filesystem::path(home) / ".config";
    // Neither variable holds an absolute path; this is no error, the client just goes without a
    // proxy settings file.
    return {};
}

// Lets FromSettings report and leave in one statement, and accepts a null error.
std::optional<ClientOptions> Fail(std::string* error, const std::string& why)
{
    if (error) *error = why;
    return std::nullopt;
}

// The CA file's certificates, from a trust anchor (platform/PathSettings.h); nothing, with
// why naming the file, unless it is trusted and holds something.
std::optional<std::string> ReadCaFile(const platform::Settings& settings, std::string* why)
{
    const auto bytes = platform::ReadSettingFile(settings, "server", "ca_file", ClientOptions::kMaxCaFileBytes,
                                                 platform::Length::kAtMost, why);
    if (!bytes) return std::nullopt;
    // Tested apart from a failed read, because empty certificates in the options would look the
    // same as no CA file being set.
    if (bytes->empty()) {
        *why = "[server] ca_file: " + *settings.Get("server", "ca_file") + " is empty";
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

std::optional<ClientOptions> ClientOptions::FromSettings(const platform::Settings& settings, std::string* error)
{
    ClientOptions options;
    options.host = settings.Get("server", "host", "");
    if (options.host.empty()) return Fail(error, "[server] host is not set");
    // Presence is tested before the value, so a missing port keeps the default 443 while "0" or
    // "70000" is refused.
    if (settings.Get("server", "port")) {
        const auto port = settings.GetInt("server", "port", 1, 65535);
        if (!port) return Fail(error, "[server] port is not a port number");
        options.port = static_cast<int>(*port);
    }
    options.caFile = settings.Get("server", "ca_file", "");
    if (!options.caFile.empty()) {
        // ReadCaFile writes through its pointer unchecked, so it gets a local string here; the
        // caller's error may be null.
        std::string why;
        auto certificates = ReadCaFile(settings, &why);
        if (!certificates) return Fail(error, why);
        options.caCertificates = std::move(*certificates);
    }
    options.connectTo = settings.Get("server", "connect_to", "");
    options.proxyPassPhrase = coso::SecretString(settings.Get("proxy", "pass_phrase", ""));
    if (options.proxyPassPhrase.Empty()) return Fail(error, "[proxy] pass_phrase is not set");
    options.configHome = ConfigHome();
    return options;
}
