// The status object every wrapper operation hands out.
#pragma once

#include <string>

#include "frame/IDeviceWrapper.h"

namespace udw {

class DWStatus final : public IDWStatus {
public:
    DWStatus() = default;
    virtual ~DWStatus() = default;

    bool IsOk() noexcept override { return code_ == 0; }
    int GetCode() noexcept override { return code_; }
    const char* GetMessage() noexcept override { return message_.c_str(); }
    void Release() noexcept override;

    // Puts the text in front of the message as its newest line; null or empty is ignored.
    void AddMessage(const char* text);
    // Adds the line "<where>: ErrCode=<code>"; the status code stays as it was.
    void AddError(const char* where, int code);
    // Adds the text (when not null), sets the code and returns it.
    int SetError(int code, const char* text);
    // Takes over other's lines and code (also a code of 0); null changes nothing.
    void Merge(IDWStatus* other);
    void Clear();

private:
    std::string message_;
    int code_ = 0;
};

// Owns a status while an operation builds it; Handout passes it to the caller.
// Should the operation leave early, the status is destroyed with the guard.
class DWStatusGuard {
public:
    DWStatusGuard();
    ~DWStatusGuard();
    DWStatusGuard(const DWStatusGuard&) = delete;
    DWStatusGuard& operator=(const DWStatusGuard&) = delete;

    DWStatus* operator->() const noexcept { return status_; }
    DWStatus& operator*() const noexcept { return *status_; }
    IDWStatusPtr Handout() noexcept;

private:
    DWStatus* status_;
};

}  // namespace udw
