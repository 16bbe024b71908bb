/*
 * Builds the statuses that report a failed operation or SDK step.
 */
#include "families/shared/WrapperStatus.h"

namespace family {

IDWStatusPtr CodedStatus(int code, const char* line) noexcept
{
    // The function is noexcept, so an exception escaping from here would end the process; a null
    // status is returned instead.
    try {
        udw::DWStatusGuard out;
        out->SetError(code, line);
        return out.Handout();
    } catch (...) {
        return {};
    }
}

void FailStep(udw::DWStatus& status, const char* tag, int result, int code, const char* line,
              const PasswordLines* passwordLines)
{
    status.AddError(tag, result);
    // Result 56 gives code 20 when password lines are passed; without them it falls through to the
    // caller's code and line.
    if (passwordLines != nullptr && result == 50) {
        status.SetError(24, passwordLines->inUse);
    } else if (passwordLines != nullptr && result == 56) {
        status.SetError(20, passwordLines->wrongPassword);
    } else if (passwordLines != nullptr && result == 57) {
        status.SetError(23, passwordLines->tooManyAttempts);
    } else {
        status.SetError(code, line);
    }
}

}  // namespace family
