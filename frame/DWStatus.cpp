/*
 * Builds a status from a text and a code that change separately. Helpers that add text go through
 * AddMessage, which keeps the newest line on top. The guard owns the heap object until Handout
 * moves it into an IDWStatusPtr, whose destructor ends in Release and so in delete.
 */
#include "frame/DWStatus.h"

#include <utility>

namespace udw {

void DWStatus::Release() noexcept
{
    delete this;
}

void DWStatus::AddMessage(const char* text)
{
    if (text == nullptr || *text == '\0') return;
    // The newest line first; built anew, as text may point into the message itself.
    std::string lines(text);
    if (!message_.empty()) {
        lines += '\n';
        lines += message_;
    }
    message_ = std::move(lines);
}

void DWStatus::AddError(const char* where, int code)
{
    std::string line = where ? where : "";
    line += ": ErrCode=";
    line += std::to_string(code);
    AddMessage(line.c_str());
}

int DWStatus::SetError(int code, const char* text)
{
    AddMessage(text);
    code_ = code;
    return code_;
}

void DWStatus::Merge(IDWStatus* other)
{
    if (other == nullptr) return;
    AddMessage(other->GetMessage());
    code_ = other->GetCode();
}

void DWStatus::Clear()
{
    code_ = 0;
    message_.clear();
}

DWStatusGuard::DWStatusGuard() : status_(new DWStatus) {}

DWStatusGuard::~DWStatusGuard()
{
    delete status_;
}

IDWStatusPtr DWStatusGuard::Handout() noexcept
{
    IDWStatusPtr out(status_);
    // Without this the guard's destructor would delete the status just handed out.
    status_ = nullptr;
    return out;
}

}  // namespace udw
