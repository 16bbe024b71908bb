// The program's calls to the management server. Used from two job threads at once
// (the reachability check may overlap a configure run), so an implementation keeps
// no state between calls.
#pragma once

#include <string>

namespace tolvane {

class ServerLink {
public:
    virtual ~ServerLink() = default;

    // The reachability request to the web service at serviceUrl; true when it answered.
    virtual bool CheckReachable(const std::string& serviceUrl) = 0;
    // POSTs the enrolment request: 0 or the HTTP client's negative code; reply: the body.
    virtual int SendEnrolment(const std::string& url, std::string& reply) = 0;
};

}  // namespace tolvane
