// What the management-server client takes from the implementation's settings,
// handed to every client object so that each test can pass its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "client/SecretString.h"
#include "platform/Settings.h"

struct ClientOptions {
    std::string host;                    // [server] host: the management server's name
    int port = 443;                      // [server] port
    std::filesystem::path caFile;        // [server] ca_file; empty: libcurl's own trust store
    std::string caCertificates;          // the CA file's contents, as checked and read at start
    // [server] connect_to, for tests: "HOST:PORT:TO-HOST:TO-PORT" (libcurl's
    // connect-to form). Applies to direct transfers only, like a hosts entry of
    // this machine: a proxy resolves the server's name itself.
    std::string connectTo;
    coso::SecretString proxyPassPhrase;        // [proxy] pass_phrase: key of the stored proxy password
    // Holds OVDT1/htmlclient.ini; empty: no proxy settings file.
    std::filesystem::path configHome;

    static constexpr std::size_t kMaxCaFileBytes = 1024 * 1024;

    // From the settings; configHome from XDG_CONFIG_HOME, else $HOME/.config.
    // Nothing, with the reason in *error, when the host or the pass phrase is
    // missing or the port is no port number. The CA file decides which server is
    // trusted, so it is read here, once, only as a trusted file (platform/TrustedFile.h;
    // others may read it) of at most kMaxCaFileBytes, and not empty; else the reason
    // names the file.
    static std::optional<ClientOptions> FromSettings(const platform::Settings& settings, std::string* error);
};
