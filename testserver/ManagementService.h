// What the management server answers: the SOAP Noop on "/wsf/webservice.php" and
// the enrolment on "/app.php/device/enroll/ID/VID/PID/SERIAL/VENDOR/PRODUCT/
// TolvaneClient" ("Code accepted" for a new drive, then "Code already
// registered"; "Code not found" for an unknown OVMS ID or any segment it cannot
// match, segments compared as sent), unless the next scripted failure says otherwise.
#pragma once

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testserver/Failure.h"
#include "testserver/HttpRequest.h"

struct Reply {
    enum class Delivery { Whole, Stall, Reset };

    int status = 200;
    std::string contentType;
    std::string body;
    Delivery delivery = Delivery::Whole;

    // Status line and headers; the announced length may exceed the body (Reset).
    std::string Head(std::size_t announcedLength) const;
};

class ManagementService {
public:
    ManagementService(std::set<std::string> ovmsIds, const std::vector<Failure>& script);

    Reply Answer(const HttpRequest& request);

private:
    Reply Normal(const HttpRequest& request);
    Reply Enrol(std::string_view segments);

    std::mutex mutex_;
    std::set<std::string> ovmsIds_;
    std::deque<Failure> script_;
    std::set<std::string> enrolled_;  // VID/PID/serial of each accepted drive
};
