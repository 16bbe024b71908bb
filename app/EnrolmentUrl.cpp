/*
 * Assembles the enrolment URL from cleaned-up parts.
 */
#include "app/EnrolmentUrl.h"

#include <cstdio>

#include "app/EscapePathSegment.h"
#include "app/UrlEncode.h"

namespace tolvane {
namespace {

std::string Trimmed(const std::string& text)
{
    constexpr const char* kBlanks = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(kBlanks);
    // Text made only of blanks gives an empty string; substr would throw if it were given npos as
    // its start.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::string BuildEnrolmentUrl(const EnrolmentFields& fields)
{
    char productId[8];
    // The mask keeps the number to four digits, which fit the buffer with their terminator; 0x3A
    // becomes "003A".
    std::snprintf(productId, sizeof(productId), "%04X", fields.productId & 0xFFFFu);
    return "https://" + Trimmed(fields.serverHost) + "/app.php/device/enroll/" + EscapePathSegment(fields.hostedId) +
           "/5C2E/" + productId + "/" + EscapePathSegment(fields.serial) + "/" + UrlEncode(fields.vendor) + "/" +
           UrlEncode(fields.product) + "/TolvaneClient";
}

}  // namespace tolvane
