// The library's diagnostic sink. Lines go to the callback the host installed with
// SetDWLogger, or nowhere. One logger per library; it ends when the library unloads.
#pragma once

#include <mutex>
#include <string>

#include "frame/IDeviceWrapper.h"

class DWLogger {
public:
    static DWLogger* Instance();

    void SetCallback(DWLogCallback callback);
    void Write(const char* line);

    DWLogger(const DWLogger&) = delete;
    DWLogger& operator=(const DWLogger&) = delete;

private:
    DWLogger() = default;
    ~DWLogger() = default;

    std::mutex mutex_;
    DWLogCallback callback_ = nullptr;
    void* context_ = nullptr;  // handed to the callback; nothing sets it
};

void DWLog(const std::string& line);
void DWLog(const char* text);
