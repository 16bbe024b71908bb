#include "frame/DWStatus.h"

namespace udw {

void DWStatus::Release() noexcept
{
    delete this;
}

void DWStatus::AddMessage(const char* text)
{
    if (text == nullptr || *text == '\0') return;
    if (message_.empty()) {
        message_ = text;
        return;
    }
    message_.insert(0, "\n");
    message_.insert(0, text);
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
    status_ = nullptr;
    return out;
}

}  // namespace udw
