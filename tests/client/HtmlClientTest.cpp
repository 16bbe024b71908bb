/*
 * Runs the HTTP client and the two SOAP clients above it against a local test server, and compares
 * what each returns with what the server recorded. The fixture clears the proxy variables and
 * supplies an empty settings folder, so requests take the direct route. One table drives the same
 * server behaviour through all three clients, to show where their results differ. The other tests
 * look at the request as sent, error replies, SOAP faults, enrolment paths and URLs that cannot be
 * converted.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "client/COVDSoapClient.h"
#include "client/HtmlClient.h"
#include "client/StringConversion.h"
#include "tests/client/ClientTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/testserver/TestServer.h"

namespace {

constexpr const char* kSoapPath = "/wsf/webservice.php";
constexpr const char* kContentTypeLine = "Content-Type: text/xml; charset=utf-8";
constexpr int kTimeout = 10;      // seconds: loopback answers well within it, also on a loaded machine
constexpr int kStallTimeout = 1;  // seconds: a stalled reply is cut off after this

class HtmlClientTest : public ::testing::Test {
protected:
    // Options that reach server under the real name.
    ClientOptions OptionsFor(const testserver::TestServer& server)
    {
        ClientOptions options = clienttest::TestOptions(home_.Path());
        // The URL keeps the configured host name while the connection goes to the test server, so
        // the certificate is still checked against that name.
        options.connectTo = server.ConnectTo();
        return options;
    }

    // Cleared before each test body runs; a proxy variable on the developer's machine would
    // otherwise take part in the routing.
    clienttest::ProxyEnvironment environment_;
    testsupport::TempFolder home_;
};

TEST_F(HtmlClientTest, NoopPostsTheEnvelopeWithTheHeaders)
{
    testserver::TestServer server;
    const ClientOptions options = OptionsFor(server);
    COVDSoapClient client(clienttest::Url(options, kSoapPath), options.port, kTimeout, options);
    ASSERT_EQ(client.Noop(), 0);
    ASSERT_EQ(client.LastCurlCode(), CURLE_OK);

    const auto requests = server.Requests();
    // Exactly one request also shows that a successful call is not repeated.
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kSoapPath);
    EXPECT_EQ(request.body,
              "<?xml version=\"1.0\" ?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
              "<soap:Body><m:Test></m:Test></soap:Body></soap:Envelope>");
    EXPECT_EQ(request.Header("Host"), options.host);  // the real name, also in SNI and the host check
    EXPECT_EQ(request.Header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(request.Header("User-Agent"), "TolvaneClient/2,0,0,0");
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(request.body.size()));
    // Both positions start at 0, so the comparison below also fails when neither header was sent.
    std::size_t type = 0, agent = 0;
    for (std::size_t i = 0; i < request.headers.size(); ++i) {
        if (request.headers[i].first == "Content-Type") type = i;
        if (request.headers[i].first == "User-Agent") agent = i;
    }
    EXPECT_LT(type, agent);  // the caller's line first
    ASSERT_TRUE(client.Response());
    EXPECT_EQ(client.Response()->First()->Kind(), SoapElementKind::Body);
}

// How the client takes each way the server can answer (or not).
struct ServerCase {
    // One row holds the server's behaviour and the result expected from each client layer. The
    // same answer can be an error to SendRequest, a success to Call and a success to Noop, so the
    // three results are kept apart.
    const char* name;
    testserver::TestServerOptions server;
    int result;            // of HtmlClient::SendRequest
    int curlCode;
    std::size_t requests;  // the server saw for that one call
    int callResult;        // of CSoapClient::Call
    int noopResult;        // of COVDSoapClient::Noop
    std::string host = "";  // another server name, reached without connect_to
};

// GoogleTest finds this by its name and argument types and prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const ServerCase& c, std::ostream* out)
{
    *out << c.name;
}

class ServerBehaviour : public HtmlClientTest, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(ServerBehaviour, GivesTheResultOfItsKind)
{
    const ServerCase& c = GetParam();
    testserver::TestServer server(c.server);
    ClientOptions options = OptionsFor(server);
    if (!c.host.empty()) {
        // Without the connect_to entry the name goes to the resolver. Names under .invalid are
        // reserved and do not resolve, so the case fails there and not at the connection.
        options.host = c.host;
        options.connectTo.clear();
    }
    const std::wstring url = clienttest::Url(options, kSoapPath);
    // Only the row that expects a timeout gets the short limit. Each of its three calls has to
    // wait the limit out, so the long one would cost about 30 seconds instead of 3.
    const int timeout = c.curlCode == CURLE_OPERATION_TIMEDOUT ? kStallTimeout : kTimeout;

    HtmlClient html(url, options.port, timeout, options);
    // Filled beforehand, so the checks below show that a transport failure clears both strings and
    // does not leave an earlier reply in them.
    std::string contentType = "stale", body = "stale";
    EXPECT_EQ(html.SendRequest(kContentTypeLine, "<x/>", &contentType, &body, false), c.result);
    EXPECT_EQ(html.LastCurlCode(), c.curlCode);
    if (c.result == E_HTMLCLIENT_TRANSPORT) {
        EXPECT_TRUE(body.empty());
        EXPECT_TRUE(contentType.empty());
    }
    // Counted before the other two clients run, because the server's list grows with their
    // requests too.
    EXPECT_EQ(server.Requests().size(), c.requests);

    CSoapClient soap(url, options.port, timeout, options);
    soap.AddParameter(L"Test", L"", L"m");
    EXPECT_EQ(soap.Call("Noop"), c.callResult);
    COVDSoapClient noop(url, options.port, timeout, options);
    EXPECT_EQ(noop.Noop(), c.noopResult);
}

// The server answers the three calls of a case alike.
testserver::TestServerOptions Answering(const char* failure, const char* certificate = "server")
{
    // The failure is listed three times because a case makes three calls: SendRequest, Call and
    // Noop. A null failure leaves the list empty, and the server then replies normally.
    testserver::TestServerOptions options;
    options.certificate = certificate;
    if (failure) options.failures.assign(3, failure);
    return options;
}

testserver::TestServerOptions Refusing()
{
    testserver::TestServerOptions options;
    options.refuse = true;
    return options;
}

constexpr int kTransport = E_HTMLCLIENT_TRANSPORT;

// A SOAP fault with an error status is a status error to SendRequest, but Call returns 0 because
// the reply parses. An HTML page with status 404 stays an error for Call as well. Noop returns 0
// whenever a reply arrived in full, whatever it says, and E_FAIL on each transport failure.
// Statuses 299 and 300 mark the upper edge of success. Rows expecting 0 requests fail before HTTP
// starts: at the resolver, the connection or the certificate.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerBehaviour,
    ::testing::Values(
        ServerCase{"SoapReply", Answering(nullptr), 0, CURLE_OK, 1, 0, 0},
        ServerCase{"SoapFaultWithErrorStatus", Answering("soapfault"), E_HTMLCLIENT_HTTP_STATUS, CURLE_OK, 1, 0, 0},
        ServerCase{"HtmlErrorPage", Answering("status=404"), E_HTMLCLIENT_HTTP_STATUS, CURLE_OK, 1,
                   E_HTMLCLIENT_HTTP_STATUS, 0},
        ServerCase{"Status299IsSuccess", Answering("status=299"), 0, CURLE_OK, 1, 0, 0},
        ServerCase{"Status300IsNot", Answering("status=300"), E_HTMLCLIENT_HTTP_STATUS, CURLE_OK, 1,
                   E_HTMLCLIENT_HTTP_STATUS, 0},
        ServerCase{"EmptyBody", Answering("empty"), 0, CURLE_OK, 1, E_SOAPCLIENT_EMPTY, 0},
        ServerCase{"NotXml", Answering("notxml"), 0, CURLE_OK, 1, E_FAIL, 0},
        ServerCase{"ReplyOverTheCap", Answering("big"), kTransport, CURLE_WRITE_ERROR, 1, kTransport, E_FAIL},
        ServerCase{"RefusedPort", Refusing(), kTransport, CURLE_COULDNT_CONNECT, 0, kTransport, E_FAIL},
        ServerCase{"UnknownHost", Answering(nullptr), kTransport, CURLE_COULDNT_RESOLVE_HOST, 0, kTransport, E_FAIL,
                   "ovms.invalid"},
        ServerCase{"StallPastTheTimeout", Answering("stall"), kTransport, CURLE_OPERATION_TIMEDOUT, 1, kTransport,
                   E_FAIL},
        // Without a proxy a broken receive is not repeated.
        ServerCase{"ResetInMidBody", Answering("reset"), kTransport, CURLE_RECV_ERROR, 1, kTransport, E_FAIL},
        ServerCase{"UntrustedCa", Answering(nullptr, "untrusted"), kTransport, CURLE_PEER_FAILED_VERIFICATION, 0,
                   kTransport, E_FAIL},
        ServerCase{"WrongHostName", Answering(nullptr, "wronghost"), kTransport, CURLE_PEER_FAILED_VERIFICATION, 0,
                   kTransport, E_FAIL},
        ServerCase{"ExpiredCertificate", Answering(nullptr, "expired"), kTransport, CURLE_PEER_FAILED_VERIFICATION, 0,
                   kTransport, E_FAIL}),
    [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

TEST_F(HtmlClientTest, AnErrorStatusStillDeliversTheReply)
{
    testserver::TestServer server(Answering("status=404"));
    const ClientOptions options = OptionsFor(server);
    HtmlClient client(clienttest::Url(options, "/missing"), options.port, kTimeout, options);
    std::string contentType, body;
    // The status is reported through the result, but both output strings are still filled, unlike
    // after a transport failure.
    EXPECT_EQ(client.SendRequest(kContentTypeLine, "", &contentType, &body, false), E_HTMLCLIENT_HTTP_STATUS);
    EXPECT_EQ(contentType, "text/html; charset=utf-8");
    EXPECT_NE(body.find("404 Not Found"), std::string::npos);
}

TEST_F(HtmlClientTest, TheSoapFaultIsParsed)
{
    testserver::TestServer server(Answering("soapfault"));
    const ClientOptions options = OptionsFor(server);
    CSoapClient client(clienttest::Url(options, kSoapPath), options.port, kTimeout, options);
    client.AddParameter(L"Test", L"", L"m");
    // Returns 0 in spite of the error status that comes with the fault: a reply that parses as
    // SOAP counts more than its status.
    ASSERT_EQ(client.Call("Noop"), 0);
    ASSERT_TRUE(client.Response() && client.Response()->First());
    EXPECT_EQ(client.Response()->First()->Kind(), SoapElementKind::Body);
}

TEST_F(HtmlClientTest, EnrolmentIsAcceptedOnceThenKnown)
{
    testserver::TestServerOptions serverOptions;
    // Only this ID can be enrolled; the other IDs below must be turned down.
    serverOptions.ovmsIds = {"ORG-17"};
    testserver::TestServer server(serverOptions);
    const ClientOptions options = OptionsFor(server);
    // Sends one enrolment, returns the reply body and stores the client's result in *result. ID,
    // serial and tail go into the path unescaped, so a test decides itself which characters are
    // sent in escaped form.
    const auto enrol = [&](const std::string& id, const std::string& serial, int* result,
                           const std::string& tail = "/Vardex%2DCorp/Drive%20X/TolvaneClient") {
        HtmlClient client(clienttest::Url(options, "/app.php/device/enroll/" + id + "/5C2E/6000/" + serial + tail),
                          options.port, kTimeout, options);
        std::string type, body;
        *result = client.SendRequest(kContentTypeLine, "", &type, &body, false);
        return body;
    };
    int result = -1;
    EXPECT_EQ(enrol("ORG-17", "SN1", &result), "Code accepted");
    EXPECT_EQ(result, 0);
    // The server remembers the serial from the call before, so the order of these calls matters.
    EXPECT_EQ(enrol("ORG-17", "SN1", &result), "Code already registered");
    // The escaped slash stays inside one segment, so this is a new serial and is accepted. That
    // makes the refusal of the plain slash below a matter of segments and not of the serial.
    EXPECT_EQ(enrol("ORG-17", "SN%2F2", &result), "Code accepted");
    // Segments are matched as sent: a slash in the serial adds one, an escaped ID is another ID.
    EXPECT_EQ(enrol("ORG-17", "SN/2", &result), "Code not found");
    EXPECT_EQ(enrol("ORG%2D17", "SN3", &result), "Code not found");
    EXPECT_EQ(enrol("ORG-99", "SN3", &result), "Code not found");
    EXPECT_EQ(enrol("", "SN3", &result), "Code not found");
    EXPECT_EQ(enrol("ORG-17", "SN4", &result, "/TolvaneClient"), "Code not found");  // segments missing
    // A refused code still arrives as a successful HTTP reply. Callers have to read the body to
    // learn whether the drive was enrolled.
    EXPECT_EQ(result, 0);

    const auto requests = server.Requests();
    // One request for each enrolment above, including the refused ones.
    ASSERT_EQ(requests.size(), 8u);
    // The escapes arrive as written: the client neither decodes %2D nor escapes the percent signs
    // a second time.
    EXPECT_EQ(requests[0].path, "/app.php/device/enroll/ORG-17/5C2E/6000/SN1/Vardex%2DCorp/Drive%20X/TolvaneClient");
    EXPECT_EQ(requests[0].body, "");
    // An empty body still has to be announced as a length of 0, so that the server does not wait
    // for one.
    EXPECT_EQ(requests[0].Header("Content-Length"), "0");
}

TEST_F(HtmlClientTest, AUrlBeyondLatinOneThrows)
{
    // No server is started, since the URL fails to convert before a connection is needed.
    ClientOptions options = clienttest::TestOptions(home_.Path());
    // The constructor accepts the wide URL as it is. The exception comes from SendRequest, so that
    // is the call a user of the class has to guard.
    HtmlClient client(L"https://ovms.tolvane.test/\u0100", options.port, kTimeout, options);
    std::string type, body;
    EXPECT_THROW(client.SendRequest(kContentTypeLine, "", &type, &body, false), coso::SWSConversionFailedException);
}

}  // namespace
