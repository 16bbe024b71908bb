/*
 * Turns the server's reply into a sentence by exact, case-sensitive comparison, so even a trailing
 * line break makes it a failed registration.
 */
#include "app/EnrolmentReply.h"

namespace tolvane {

std::string EnrolmentSentence(const std::string& reply)
{
    if (reply == "Code accepted") return kRegistrationSuccessful;
    if (reply == "Code already registered") return kAlreadyRegistered;
    if (reply == "Code not found") return "Invalid OVMS ID. ";
    return "Registration failed. ";
}

}  // namespace tolvane
