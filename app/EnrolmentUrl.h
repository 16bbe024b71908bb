// The enrolment request's URL:
// https://<host>/app.php/device/enroll/<id>/5C2E/<PID>/<serial>/<vendor>/<product>/TolvaneClient
#pragma once

#include <string>

namespace tolvane {

struct EnrolmentFields {
    std::string serverHost;  // leading and trailing white space is dropped
    std::string hostedId;    // as the operator typed it, trimmed
    unsigned productId = 0;
    std::string serial, vendor, product;  // the active device's texts
};

// The ID and the serial go in as given (EscapePathSegment), the vendor and product texts
// percent-encoded (UrlEncode); an empty ID stays an empty segment.
std::string BuildEnrolmentUrl(const EnrolmentFields& fields);

}  // namespace tolvane
