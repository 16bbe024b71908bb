// Shared by the client tests: options from the test settings, environment
// variables under the test's control, and a shell for the openssl CLI.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/ClientOptions.h"
#include "client/ProxySettings.h"

namespace clienttest {

// The test settings' client options, with the proxy settings file under configHome.
ClientOptions TestOptions(const std::filesystem::path& configHome);

// "https://", the options' host and path.
std::wstring Url(const ClientOptions& options, const std::string& path);

ProxySettings Proxy(bool enabled, const std::string& server, int type, const std::string& user,
                    const std::string& password);

// Sets (or with null clears) one variable, and puts it back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Clears the proxy variables for the test, so only what it sets is seen.
class ProxyEnvironment {
public:
    ProxyEnvironment();
    void Set(const char* name, const std::string& value);

private:
    std::vector<std::unique_ptr<ScopedVariable>> cleared_;
};

// What a shell command printed; nothing when it failed.
std::optional<std::string> Shell(const std::string& command);

}  // namespace clienttest
