/*
 * Sends a single "Test" parameter through the base client's Call and reduces the outcome to
 * reachable or not.
 */
#include "client/COVDSoapClient.h"

COVDSoapClient::COVDSoapClient(const std::wstring& url, int port, int timeoutSeconds, ClientOptions options)
    : CSoapClient(url, port, timeoutSeconds, std::move(options))
{
}

int COVDSoapClient::Noop()
{
    Reset();
    AddParameter(L"Test", L"", L"m");
    return Call("Noop") == E_HTMLCLIENT_TRANSPORT ? E_FAIL : 0;
}
