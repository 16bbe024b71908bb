#include "sdk/commands/CDeviceIO_Base.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool IsLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

CDeviceIO_Base::CDeviceIO_Base() : context_(CommandContext::Current()) {}

CDeviceIO_Base::CDeviceIO_Base(char letter, DeviceHandle handle) : CDeviceIO_Base()
{
    SetDriveOrHandle(letter, handle);
}

CDeviceIO_Base::CDeviceIO_Base(const char* path, std::uint32_t length) : CDeviceIO_Base()
{
    SetDevicePath(path, length);
}

CDeviceIO_Base::CDeviceIO_Base(std::int32_t index) : CDeviceIO_Base()
{
    SetIndex(index);
}

std::uint32_t CDeviceIO_Base::SetKind(std::uint8_t kind)
{
    if (kind < kTargetLetter || kind > kTargetIndex) return 1;
    kind_ = kind;
    return 0;
}

std::uint32_t CDeviceIO_Base::SetDriveOrHandle(char letter, DeviceHandle handle)
{
    if (handle != kNoHandle) {
        handle_ = handle;
        kind_ = kTargetHandle;
    } else if (IsLetter(letter)) {
        letter_ = letter;
        kind_ = kTargetLetter;
    } else {
        return 1;
    }
    return 0;
}

std::uint32_t CDeviceIO_Base::SetDevicePath(const char* path, std::uint32_t length)
{
    if (path == nullptr || length == 0) return 1;
    path_.fill(0);
    std::memcpy(path_.data(), path, std::min(length, kPathSize));
    kind_ = kTargetHidPath;
    return 0;
}

std::uint32_t CDeviceIO_Base::SetDevicePathAndMode(const char* path, std::uint32_t length, std::uint8_t mode)
{
    if (SetDevicePath(path, length) != 0) return 1;
    hidMode_ = mode;
    return 0;
}

std::uint32_t CDeviceIO_Base::SetIndex(std::int32_t index)
{
    index_ = index;
    kind_ = kTargetIndex;
    return 0;
}

std::string CDeviceIO_Base::GetDevicePath() const
{
    return std::string(path_.data(), strnlen(path_.data(), path_.size()));
}

DeviceHandle CDeviceIO_Base::OpenVolume(char letter)
{
    const std::shared_ptr<CommandContext> context = CommandContext::Current();
    if (!context) return kInvalidHandle;
    return context->Volumes().Open(context->Devices().Letters(), letter);
}

void CDeviceIO_Base::CloseVolume(DeviceHandle handle)
{
    if (handle == kInvalidHandle) return;
    if (const std::shared_ptr<CommandContext> context = CommandContext::Current()) context->Volumes().Close(handle);
}

int CDeviceIO_Base::LockVolume(DeviceHandle handle)
{
    const std::shared_ptr<CommandContext> context = CommandContext::Current();
    return context && context->Volumes().Lock(context->Devices().VolumeControl(), handle) ? 1 : 0;
}

int CDeviceIO_Base::UnlockVolume(DeviceHandle handle)
{
    const std::shared_ptr<CommandContext> context = CommandContext::Current();
    return context && context->Volumes().Unlock(handle) ? 1 : 0;
}

int CDeviceIO_Base::DismountVolume(DeviceHandle handle)
{
    const std::shared_ptr<CommandContext> context = CommandContext::Current();
    return context && context->Volumes().Dismount(context->Devices().VolumeControl(), handle) ? 1 : 0;
}
