// The management server's enrolment reply as the drive manager reads it: only the two
// exact answers that say the server has the drive lead on to the management step.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/EnrolmentReply.h"
#include "fuzz/Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzz::Require;
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const std::string sentence = tolvane::EnrolmentSentence(reply);
    Require(sentence != tolvane::kRegistrationSuccessful || reply == "Code accepted",
            "only \"Code accepted\" is a registration");
    Require(sentence != tolvane::kAlreadyRegistered || reply == "Code already registered",
            "only \"Code already registered\" says the server has the drive");
    Require(sentence == tolvane::kRegistrationSuccessful || sentence == tolvane::kAlreadyRegistered ||
                sentence == "Invalid OVMS ID. " || sentence == "Registration failed. ",
            "every reply gives one of the four sentences");
    return 0;
}
