// The management server's web-service client.
#pragma once

#include "client/CSoapClient.h"

class COVDSoapClient : public CSoapClient {
public:
    // url: "https://", the server's host and "/wsf/webservice.php".
    COVDSoapClient(const std::wstring& url, int port, int timeoutSeconds, ClientOptions options);

    // The reachability test: an envelope whose body holds the empty element m:Test.
    // 0 when the server answered at all (any status or reply), E_FAIL when no
    // transfer succeeded.
    int Noop();
};
