// Percent-encoding of one segment of the enrolment URL: A-Z, a-z and 0-9 stay, every
// other byte becomes "%" and two upper-case hex digits. Bytes are not read as characters.
#pragma once

#include <string>

namespace tolvane {

std::string UrlEncode(const std::string& bytes);

}  // namespace tolvane
