// The program's server calls over the management-server client: one client object per
// call, so that the reachability check and a configure run never share one.
#pragma once

#include "app/ServerLink.h"
#include "client/ClientOptions.h"

namespace tolvane {

class ClientServerLink final : public ServerLink {
public:
    static constexpr int kTimeoutSeconds = 30;

    explicit ClientServerLink(ClientOptions options, int timeoutSeconds = kTimeoutSeconds);

    bool CheckReachable(const std::string& serviceUrl) override;
    int SendEnrolment(const std::string& url, std::string& reply) override;

private:
    const ClientOptions options_;
    const int timeoutSeconds_;
};

}  // namespace tolvane
