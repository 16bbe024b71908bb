/*
 * Ties a command's target record to a CommandContext and offers volume services as static calls.
 * An object keeps the context that was current when it was constructed, whereas each static call
 * looks up the current one again and holds a reference until it returns. Without a context,
 * opening gives kInvalidHandle, closing does nothing, and lock, unlock and dismount give 0.
 */
#include "sdk/commands/CDeviceIO_Base.h"

#include <atomic>

namespace {

// Atomic because it is shared by the whole process and may be read on any thread; kReadWrite
// applies until SetVolumeOpenForm is called.
std::atomic<CDeviceIO_Base::VolumeOpenForm> volumeOpenForm{CDeviceIO_Base::VolumeOpenForm::kReadWrite};

}  // namespace

CDeviceIO_Base::CDeviceIO_Base() : context_(CommandContext::Current()) {}

CDeviceIO_Base::CDeviceIO_Base(char letter, DeviceHandle handle)
    : TargetRecord(letter, handle), context_(CommandContext::Current())
{
}

CDeviceIO_Base::CDeviceIO_Base(const char* path, std::uint32_t length)
    : TargetRecord(path, length), context_(CommandContext::Current())
{
}

CDeviceIO_Base::CDeviceIO_Base(std::int32_t index) : TargetRecord(index), context_(CommandContext::Current()) {}

DeviceHandle CDeviceIO_Base::OpenVolume(char letter)
{
    const std::shared_ptr<CommandContext> context = CommandContext::Current();
    if (!context) return kInvalidHandle;
    return context->Volumes().Open(context->Devices().Letters(), letter);
}

void CDeviceIO_Base::SetVolumeOpenForm(VolumeOpenForm form) { volumeOpenForm = form; }

CDeviceIO_Base::VolumeOpenForm CDeviceIO_Base::GetVolumeOpenForm() { return volumeOpenForm; }

void CDeviceIO_Base::CloseVolume(DeviceHandle handle)
{
    // Lets a caller pass on the result of a failed OpenVolume unchecked.
    if (handle == kInvalidHandle) return;
    if (const std::shared_ptr<CommandContext> context = CommandContext::Current()) context->Volumes().Close(handle);
}

int CDeviceIO_Base::LockVolume(DeviceHandle handle)
{
    const std::shared_ptr<CommandContext> context = CommandContext::Current();
    // The form is read at each lock, so a change affects later locks only.
    const bool readOnlyLast = GetVolumeOpenForm() == VolumeOpenForm::kReadOnlyLast;
    // The conditional covers the whole && expression: a missing context and a refused lock both
    // give 0.
    return context && context->Volumes().Lock(context->Devices().VolumeControl(), handle, readOnlyLast) ? 1 : 0;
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
