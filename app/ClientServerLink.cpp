/*
 * Runs each server call on a client built for that call alone from the stored options and timeout,
 * so no connection state passes from one call to the next.
 */
#include "app/ClientServerLink.h"

#include "client/COVDSoapClient.h"
#include "client/HtmlClient.h"
#include "client/StringConversion.h"

namespace tolvane {

ClientServerLink::ClientServerLink(ClientOptions options, int timeoutSeconds)
    : options_(std::move(options)), timeoutSeconds_(timeoutSeconds)
{
}

bool ClientServerLink::CheckReachable(const std::string& serviceUrl)
{
    COVDSoapClient client(coso::StringToWString(serviceUrl), options_.port, timeoutSeconds_, options_);
    return client.Noop() == 0;
}

int ClientServerLink::SendEnrolment(const std::string& url, std::string& reply)
{
    HtmlClient client(coso::StringToWString(url), options_.port, timeoutSeconds_, options_);
    std::string contentType;
    // The result goes back untouched and the reply's content type is dropped; DriveManager reads a
    // negative result as failure.
    return client.SendRequest("Content-Type: text/xml; charset=utf-8", "", &contentType, &reply, false);
}

}  // namespace tolvane
