// The management server's answer to an enrolment, as the sentence the drive's line gets.
#pragma once

#include <string>

namespace tolvane {

inline constexpr const char* kRegistrationSuccessful = "Registration successful. ";
inline constexpr const char* kAlreadyRegistered = "Drive already registered. ";

// "Code accepted", "Code already registered" and "Code not found" as they stand;
// any other reply is a failed registration.
std::string EnrolmentSentence(const std::string& reply);

}  // namespace tolvane
