// The proxy rules against a real tinyproxy with Basic authentication. Here the
// server is "localhost" on its own port, a name tinyproxy resolves itself; a
// connect_to entry to a refusing port breaks the direct route only.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "client/HtmlClient.h"
#include "client/ProxySettingsFile.h"
#include "tests/client/ClientTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/testserver/TestServer.h"
#include "tests/support/testserver/TinyProxy.h"

namespace {

constexpr const char* kUser = "tolvane";
// Consists of characters that need no escaping in a URL, because some tests put it into
// https_proxy as it stands.
constexpr const char* kPassword = "Pr0xy-Pass_word";
constexpr const char* kOvmsId = "ORG-5";
constexpr int kTimeout = 10;  // seconds: loopback answers well within it, also on a loaded machine

// Sets up a working server, a port that refuses connections and a proxy with a password. Tests
// choose the routes by storing proxy settings, setting variables or breaking the direct route,
// then call Enrol and look at the reply, the proxy's log and the settings file. The member order
// matters: home_ must exist before options_, which is built from its path.
class ProxyFallbackTest : public ::testing::Test {
protected:
    ProxyFallbackTest() : options_(clienttest::TestOptions(home_.Path()))
    {
        options_.host = "localhost";
        UseServer({});
    }

    // Starts a fresh server, with no enrolments and no recorded requests, and points the options
    // at its port. Call it before BreakDirectRoute and not after: the entry made there names the
    // port of the server running at that time and would no longer match.
    void UseServer(const std::vector<std::string>& failures)
    {
        testserver::TestServerOptions serverOptions;
        serverOptions.ovmsIds = {kOvmsId};
        serverOptions.failures = failures;
        server_.reset();
        server_.emplace(serverOptions);
        options_.port = server_->Port();
    }

    void BreakDirectRoute()
    {
        options_.connectTo = "localhost:" + std::to_string(server_->Port()) + ":127.0.0.1:" + std::to_string(dead_.Port());
    }

    std::string DeadProxy() const { return "127.0.0.1:" + std::to_string(dead_.Port()); }

    // A new object for each use, so loading shows what is on disk after the client has run.
    ProxySettingsFile File() const { return ProxySettingsFile(home_.Path(), options_.proxyPassPhrase.View()); }

    void Store(bool enabled, const std::string& server, int type, const std::string& password = kPassword)
    {
        // A failed assertion leaves only this helper; the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(File().Save(clienttest::Proxy(enabled, server, type, kUser, password)));
    }

    std::string FileText() const
    {
        // Binary mode keeps the CR LF line ends, which the comparisons rely on.
        std::ifstream in(File().Path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // One enrolment request; the reply body in *body.
    int Enrol(std::string* body)
    {
        // The ID and serial are fixed, so a second enrolment on the same server is answered with
        // "Code already registered".
        HtmlClient client(clienttest::Url(options_, "/app.php/device/enroll/" + std::string(kOvmsId) +
                                                        "/5C2E/5304/SN-1/Vardex/Drive/TolvaneClient"),
                          options_.port, kTimeout, options_);
        std::string type;
        const int result = client.SendRequest("Content-Type: text/xml; charset=utf-8", "", &type, body, false);
        // Kept in the fixture because the client is gone once this function returns.
        lastCurlCode_ = client.LastCurlCode();
        return result;
    }

    bool TunnelledThroughProxy() const
    {
        // The log covers the proxy's whole life. After several enrolments in one test, a match may
        // come from an earlier one.
        return proxy_.Log().find("CONNECT localhost:" + std::to_string(server_->Port())) != std::string::npos;
    }

    clienttest::ProxyEnvironment environment_;
    testsupport::TempFolder home_;
    ClientOptions options_;
    std::optional<testserver::TestServer> server_;
    // Its port is known but refuses connections, so it serves both as an unreachable proxy and as
    // a broken direct route. The lambda is there because the options must be set before the server
    // is constructed.
    testserver::TestServer dead_{[] {
        testserver::TestServerOptions refusing;
        refusing.refuse = true;
        return refusing;
    }()};
    testserver::TinyProxy proxy_{kUser, kPassword};
    int lastCurlCode_ = -1;
};

TEST_F(ProxyFallbackTest, TheStoredProxyCarriesTheDecryptedCredentials)
{
    Store(true, proxy_.Address(), ProxySettings::kHttp);
    // The raw text is compared, not the loaded settings, so a rewrite that changes even one byte
    // is noticed.
    const std::string before = FileText();
    std::string body;
    ASSERT_EQ(Enrol(&body), 0);
    EXPECT_EQ(body, "Code accepted");
    EXPECT_TRUE(TunnelledThroughProxy());  // and tinyproxy took exactly the stored password
    EXPECT_EQ(FileText(), before);
}

TEST_F(ProxyFallbackTest, AWrongStoredPasswordIsRefusedByTheProxy)
{
    Store(true, proxy_.Address(), ProxySettings::kHttp, "not-the-password");
    const std::string before = FileText();
    std::string body;
    EXPECT_EQ(Enrol(&body), E_HTMLCLIENT_TRANSPORT);
    // libcurl reports the refused CONNECT as a receive error.
    EXPECT_EQ(lastCurlCode_, CURLE_RECV_ERROR);
    // The direct route is open in this test, so an empty list shows that the client did not go
    // around a proxy that answered but refused it.
    EXPECT_TRUE(server_->Requests().empty());
    EXPECT_EQ(FileText(), before);
}

TEST_F(ProxyFallbackTest, AnUnreachableStoredProxyIsDroppedForTheDirectRoute)
{
    // Stored as SOCKS5 so that the return to the default type can be seen below.
    Store(true, DeadProxy(), ProxySettings::kSocks5);
    std::string body;
    ASSERT_EQ(Enrol(&body), 0);
    EXPECT_EQ(body, "Code accepted");

    const ProxySettings stored = File().Load();
    EXPECT_FALSE(stored.enabled);
    EXPECT_EQ(stored.server, "");
    EXPECT_EQ(stored.type, ProxySettings::kHttp);
    EXPECT_EQ(stored.user, "");
    EXPECT_TRUE(stored.password.Empty());
    // Only the first four lines are compared; the encrypted password and its vector come after
    // them.
    EXPECT_TRUE(FileText().starts_with("false\r\n\r\nhttp\r\n\r\n"));
}

TEST_F(ProxyFallbackTest, AFailingDirectRouteTakesTheEnvironmentsProxyAndStoresIt)
{
    // With nothing stored, the direct route has to fail before the variable is considered.
    BreakDirectRoute();
    environment_.Set("https_proxy", "http://" + std::string(kUser) + ":" + kPassword + "@" + proxy_.Address());
    std::string body;
    ASSERT_EQ(Enrol(&body), 0);
    EXPECT_EQ(body, "Code accepted");
    EXPECT_TRUE(TunnelledThroughProxy());

    const ProxySettings stored = File().Load();
    EXPECT_TRUE(stored.enabled);
    EXPECT_EQ(stored.server, proxy_.Address());
    EXPECT_EQ(stored.type, ProxySettings::kHttp);
    EXPECT_EQ(stored.user, "");  // the URL's credentials served this transfer only
    EXPECT_TRUE(stored.password.Empty());
}

TEST_F(ProxyFallbackTest, NoProxyKeepsTheServerOffTheEnvironmentsProxy)
{
    BreakDirectRoute();
    environment_.Set("https_proxy", "http://" + std::string(kUser) + ":" + kPassword + "@" + proxy_.Address());
    environment_.Set("no_proxy", "localhost");
    std::string body;
    EXPECT_EQ(Enrol(&body), E_HTMLCLIENT_TRANSPORT);
    // The error is the one from the broken direct route; the proxy, although it is running, was
    // not asked.
    EXPECT_EQ(lastCurlCode_, CURLE_COULDNT_CONNECT);
    // A failed request without a usable proxy must not leave a settings file behind.
    EXPECT_FALSE(std::filesystem::exists(File().Path()));
}

TEST_F(ProxyFallbackTest, AnOutageKeepsTheStoredProxy)
{
    Store(true, DeadProxy(), ProxySettings::kHttp);
    // Now neither route works, so the failure says nothing against the proxy. Dropping it here
    // would lose the user's settings over a passing network fault.
    BreakDirectRoute();
    const std::string before = FileText();
    std::string body;
    EXPECT_EQ(Enrol(&body), E_HTMLCLIENT_TRANSPORT);
    EXPECT_EQ(FileText(), before);
}

TEST_F(ProxyFallbackTest, AStoredProxyThatIsOffIsTriedWithItsTypeAndCredentials)
{
    Store(false, proxy_.Address(), ProxySettings::kHttp);
    BreakDirectRoute();
    std::string body;
    ASSERT_EQ(Enrol(&body), 0);
    EXPECT_TRUE(TunnelledThroughProxy());
    const ProxySettings stored = File().Load();
    // Success switches the stored proxy on and keeps its user and password, unlike a proxy taken
    // from the environment.
    EXPECT_TRUE(stored.enabled);
    EXPECT_EQ(stored.server, proxy_.Address());
    EXPECT_EQ(stored.user, kUser);
    EXPECT_EQ(stored.password.View(), kPassword);

    // Stored as SOCKS5, the same proxy is spoken to as SOCKS5, which tinyproxy is not.
    Store(false, proxy_.Address(), ProxySettings::kSocks5);
    // Stored as off. After the failed attempt it must still be off, since only a route that worked
    // may be switched on.
    const std::string before = FileText();
    EXPECT_EQ(Enrol(&body), E_HTMLCLIENT_TRANSPORT);
    EXPECT_EQ(FileText(), before);
}

TEST_F(ProxyFallbackTest, ABrokenReceiveThroughAProxyIsRepeatedWithACleanBody)
{
    // The single failure is used up by the first request, so the repeat gets a normal reply.
    UseServer({"reset"});
    Store(true, proxy_.Address(), ProxySettings::kHttp);
    std::string body;
    ASSERT_EQ(Enrol(&body), 0);
    // The broken first reply had accepted the drive; only the repeat's reply is kept.
    EXPECT_EQ(body, "Code already registered");
    // Both attempts reached the server: the repeat is a complete second request, so a request sent
    // through a proxy can take effect twice.
    EXPECT_EQ(server_->Requests().size(), 2u);
}

}  // namespace
