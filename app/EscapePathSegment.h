// The form in which the OVMS ID and the drive's serial go into the enrolment URL: as they
// are, except what would change the URL's structure or is not printable ASCII. Those
// bytes ('/', '?', '#', '%', the blank, controls, 0x7F and every byte of 0x80 or above)
// become "%" and two upper-case hex digits, and so do the dots of a segment made only of
// "." or "..", which a client would otherwise fold into the path.
#pragma once

#include <string>

namespace tolvane {

std::string EscapePathSegment(const std::string& bytes);

}  // namespace tolvane
