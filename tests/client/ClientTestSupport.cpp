/*
 * Gives the client tests ready-made options, URLs and proxy settings, control over environment
 * variables, and a way to run shell commands. The environment belongs to the whole process, so the
 * scoped objects save the old value when built and restore it when destroyed. A test therefore has
 * to keep them alive for as long as its client runs.
 */
#include "tests/client/ClientTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "client/StringConversion.h"
#include "tests/support/testserver/TestData.h"

namespace clienttest {

ClientOptions TestOptions(const std::filesystem::path& configHome)
{
    std::string error;
    auto options = ClientOptions::FromSettings(testserver::TestSettings(), &error);
    if (!options) throw std::runtime_error(error);
    options->configHome = configHome;
    return *options;
}

std::wstring Url(const ClientOptions& options, const std::string& path)
{
    return coso::StringToWString("https://" + options.host + path);
}

ProxySettings Proxy(bool enabled, const std::string& server, int type, const std::string& user,
                    const std::string& password)
{
    ProxySettings settings;
    settings.enabled = enabled;
    settings.server = server;
    settings.type = type;
    settings.user = user;
    settings.password = coso::SecretString(password);
    return settings;
}

ScopedVariable::ScopedVariable(const char* name, const char* value) : name_(name)
{
    // The value is copied because the pointer from getenv may go stale once setenv or unsetenv
    // runs.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

ScopedVariable::~ScopedVariable()
{
    if (old_) {
        setenv(name_, old_->c_str(), 1);
    } else {
        unsetenv(name_);
    }
}

ProxyEnvironment::ProxyEnvironment()
{
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy"}) {
        // A null value clears the variable; destroying the list restores what was there before.
        cleared_.push_back(std::make_unique<ScopedVariable>(name, nullptr));
    }
}

void ProxyEnvironment::Set(const char* name, const std::string& value)
{
    setenv(name, value.c_str(), 1);  // one of the cleared names: put back with them
}

std::optional<std::string> Shell(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    // A nonzero exit status discards the output already read, so callers never take partial output
    // for a result.
    if (pclose(pipe) != 0) return std::nullopt;
    return out;
}

}  // namespace clienttest
