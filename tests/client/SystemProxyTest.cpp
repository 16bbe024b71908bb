#include <gtest/gtest.h>

#include <map>
#include <string>

#include "client/ProxySettings.h"
#include "client/SystemProxy.h"

namespace {

using Environment = std::map<std::string, std::string>;

std::optional<SystemProxy> Find(const Environment& environment, const std::string& url = "https://ovms.tolvane.test/x")
{
    return SystemProxyFor(url, [&](const char* name) -> const char* {
        const auto value = environment.find(name);
        return value == environment.end() ? nullptr : value->second.c_str();
    });
}

TEST(SystemProxy, TheFirstVariableSetNamesTheProxyAndItsType)
{
    const struct {
        const char* what;
        Environment environment;
        std::string server;
        int type;
    } cases[] = {
        {"host and port", {{"https_proxy", "proxy.corp:3128"}}, "proxy.corp:3128", ProxySettings::kHttp},
        {"http URL", {{"https_proxy", "http://proxy.corp:8080/"}}, "proxy.corp:8080", ProxySettings::kHttp},
        {"no port", {{"https_proxy", "http://proxy.corp"}}, "proxy.corp", ProxySettings::kHttp},
        {"socks4", {{"HTTPS_PROXY", "socks4://10.0.0.1:1080"}}, "10.0.0.1:1080", ProxySettings::kSocks4},
        {"socks5", {{"all_proxy", "SOCKS5://s.corp:1080"}}, "s.corp:1080", ProxySettings::kSocks5},
        {"IPv6", {{"ALL_PROXY", "http://[::1]:3128"}}, "[::1]:3128", ProxySettings::kHttp},
        {"https_proxy first", {{"https_proxy", "a:1"}, {"HTTPS_PROXY", "b:2"}, {"all_proxy", "c:3"}}, "a:1", 0},
        {"HTTPS_PROXY before all_proxy", {{"HTTPS_PROXY", "b:2"}, {"all_proxy", "c:3"}}, "b:2", 0},
        {"all_proxy before ALL_PROXY", {{"all_proxy", "c:3"}, {"ALL_PROXY", "d:4"}}, "c:3", 0},
        {"an empty variable is skipped", {{"https_proxy", ""}, {"ALL_PROXY", "d:4"}}, "d:4", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto proxy = Find(c.environment);
        ASSERT_TRUE(proxy);
        EXPECT_EQ(proxy->server, c.server);
        EXPECT_EQ(proxy->type, c.type);
        EXPECT_TRUE(proxy->user.empty());
        EXPECT_TRUE(proxy->password.Empty());
    }
}

TEST(SystemProxy, CredentialsLeaveTheServerAndAreDecoded)
{
    const auto proxy = Find({{"https_proxy", "http://al%40ice:p%3Ass%20w@proxy.corp:3128"}});
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->server, "proxy.corp:3128");
    EXPECT_EQ(proxy->user, "al@ice");
    EXPECT_EQ(proxy->password.View(), "p:ss w");
}

TEST(SystemProxy, NoProxyOrAnUnusableOne)
{
    const struct {
        const char* what;
        Environment environment;
    } cases[] = {
        {"nothing set", {}},
        {"only http_proxy", {{"http_proxy", "p:1"}}},
        {"no_proxy names the host", {{"https_proxy", "p:1"}, {"no_proxy", "other.example, ovms.tolvane.test"}}},
        {"no_proxy names its domain", {{"https_proxy", "p:1"}, {"no_proxy", "tolvane.test"}}},
        {"no_proxy with a leading dot", {{"https_proxy", "p:1"}, {"no_proxy", ".TOLVANE.test"}}},
        {"no_proxy star", {{"https_proxy", "p:1"}, {"no_proxy", "*"}}},
        {"unknown scheme", {{"https_proxy", "ftp://p:1"}}},
        {"https proxy", {{"https_proxy", "https://p:1"}}},
        {"not a URL", {{"https_proxy", "http://"}}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Find(c.environment)) << c.what;
    }
}

TEST(SystemProxy, NoProxyMatchesWholeNamesOnly)
{
    EXPECT_TRUE(Find({{"https_proxy", "p:1"}, {"no_proxy", "vane.test"}}));
    EXPECT_TRUE(Find({{"https_proxy", "p:1"}, {"no_proxy", "ovms.tolvane.test.example"}}));
    EXPECT_FALSE(Find({{"https_proxy", "p:1"}, {"no_proxy", "localhost"}}, "https://LOCALHOST:8443/x"));
}

}  // namespace
