// The base of the transport chain: the target record of one command, the context it runs
// under (whose clock all its waits sleep on), and the volume services that act on volume handles.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/commands/CommandContext.h"
#include "sdk/commands/DeviceHandle.h"
#include "sdk/commands/TargetRecord.h"

class CDeviceIO_Base : public TargetRecord {
public:
    // The target as TargetRecord's constructors set it; the context is the process's current one.
    CDeviceIO_Base();
    CDeviceIO_Base(char letter, DeviceHandle handle);
    CDeviceIO_Base(const char* path, std::uint32_t length);
    explicit CDeviceIO_Base(std::int32_t index);

    // Volume services of the process's context. OpenVolume gives a handle or kInvalidHandle;
    // Lock, Unlock and Dismount give non-zero when done (dismounting is refused while another
    // opener holds the volume).
    static DeviceHandle OpenVolume(char letter);
    // How LockVolume takes a volume: for writing only, or, when that fails, for reading (a
    // volume that opens only for reading is held so). A process-wide choice, set once when
    // the library starts.
    enum class VolumeOpenForm : std::uint8_t { kReadWrite, kReadOnlyLast };
    static void SetVolumeOpenForm(VolumeOpenForm form);
    static VolumeOpenForm GetVolumeOpenForm();
    static void CloseVolume(DeviceHandle handle);
    static int LockVolume(DeviceHandle handle);
    static int UnlockVolume(DeviceHandle handle);
    static int DismountVolume(DeviceHandle handle);

protected:
    // The context this object was made under; null when the process has none.
    const std::shared_ptr<CommandContext>& Context() const { return context_; }

private:
    std::shared_ptr<CommandContext> context_;
};
