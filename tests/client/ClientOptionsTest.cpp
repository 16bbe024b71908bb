#include <gtest/gtest.h>

#include "client/ClientOptions.h"
#include "tests/client/ClientTestSupport.h"

namespace {

using clienttest::ScopedVariable;

platform::Settings Parse(const std::string& text)
{
    std::string error;
    auto settings = platform::Settings::Parse(text, &error);
    EXPECT_TRUE(settings) << error;
    return settings.value_or(platform::Settings{});
}

TEST(ClientOptions, TakesTheServerAndProxySettings)
{
    ScopedVariable xdg("XDG_CONFIG_HOME", "/x/config");
    std::string error;
    const auto options = ClientOptions::FromSettings(
        Parse("[server]\nhost = ovms.example\nport = 8443\nca_file = /ca.pem\nconnect_to = a:1:b:2\n"
              "[proxy]\npass_phrase = phrase\n"),
        &error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->host, "ovms.example");
    EXPECT_EQ(options->port, 8443);
    EXPECT_EQ(options->caFile, "/ca.pem");
    EXPECT_EQ(options->connectTo, "a:1:b:2");
    EXPECT_EQ(options->proxyPassPhrase.View(), "phrase");
    EXPECT_EQ(options->configHome, "/x/config");
}

TEST(ClientOptions, TheConfigurationFolderFollowsXdg)
{
    const auto settings = Parse("[server]\nhost = h\n[proxy]\npass_phrase = p\n");
    std::string error;
    {
        ScopedVariable xdg("XDG_CONFIG_HOME", "relative/is/ignored");
        ScopedVariable home("HOME", "/home/op");
        EXPECT_EQ(ClientOptions::FromSettings(settings, &error)->configHome, "/home/op/.config");
        EXPECT_EQ(ClientOptions::FromSettings(settings, &error)->port, 443);
    }
    ScopedVariable xdg("XDG_CONFIG_HOME", nullptr);
    ScopedVariable home("HOME", nullptr);
    EXPECT_TRUE(ClientOptions::FromSettings(settings, &error)->configHome.empty());  // then no settings file
}

TEST(ClientOptions, MissingOrBadSettingsAreNamed)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"[proxy]\npass_phrase = p\n", "[server] host is not set"},
        {"[server]\nhost = h\n", "[proxy] pass_phrase is not set"},
        {"[server]\nhost = h\nport = 0\n[proxy]\npass_phrase = p\n", "[server] port is not a port number"},
        {"[server]\nhost = h\nport = 443x\n[proxy]\npass_phrase = p\n", "[server] port is not a port number"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ClientOptions::FromSettings(Parse(c.text), &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
