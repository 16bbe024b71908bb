#include "frame/DWLogger.h"

DWLogger* DWLogger::Instance()
{
    // Destroyed when the library unloads, after DestroyIDeviceWrapper has joined its threads.
    static DWLogger logger;
    return &logger;
}

void DWLogger::SetCallback(DWLogCallback callback)
{
    std::lock_guard lock(mutex_);
    callback_ = callback;
}

void DWLogger::Write(const char* line)
{
    std::lock_guard lock(mutex_);
    if (callback_ && line) callback_(line, context_);
}

void DWLog(const std::string& line)
{
    DWLogger::Instance()->Write(line.c_str());
}

void DWLog(const char* text)
{
    DWLogger::Instance()->Write(text);
}
