// The target record of a transport object: which device one command goes to (a drive
// letter, a volume handle, a HID node with its header mode, or a device index), and the
// volume services that act on volume handles.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "sdk/commands/CommandContext.h"
#include "sdk/commands/DOV_CTimer.h"
#include "sdk/commands/DeviceHandle.h"
#include "sdk/commands/TransportConstants.h"

class CDeviceIO_Base {
public:
    static constexpr std::uint32_t kPathSize = 2048;

    // Kind 0, no letter, no handle, path all zero, index -1.
    CDeviceIO_Base();
    // A non-zero handle gives kind 2; else an alphabetic letter kind 1; else the default state.
    CDeviceIO_Base(char letter, DeviceHandle handle);
    // length bytes (at most 2048) of the path, kind 3; a null path or length 0: the default state.
    CDeviceIO_Base(const char* path, std::uint32_t length);
    // Kind 4.
    explicit CDeviceIO_Base(std::int32_t index);
    ~CDeviceIO_Base() = default;

    // Setters give 0, or 1 and change nothing.
    std::uint32_t SetKind(std::uint8_t kind);  // 1 to 4
    std::uint8_t GetKind() const { return kind_; }
    std::uint32_t SetDriveOrHandle(char letter, DeviceHandle handle);  // the field not chosen keeps its value
    std::uint32_t SetDevicePath(const char* path, std::uint32_t length);
    std::uint32_t SetDevicePathAndMode(const char* path, std::uint32_t length, std::uint8_t mode);
    void SetHidMode(std::uint8_t mode) { hidMode_ = mode; }
    std::uint8_t GetHidMode() const { return hidMode_; }
    std::uint32_t SetIndex(std::int32_t index);

    char GetLetter() const { return letter_; }
    DeviceHandle GetHandle() const { return handle_; }
    std::int32_t GetIndex() const { return index_; }
    // The path up to its first NUL.
    std::string GetDevicePath() const;

    // Volume services of the process's context. OpenVolume gives a handle or kInvalidHandle;
    // Lock, Unlock and Dismount give non-zero when done (dismounting is refused while another
    // opener holds the volume).
    static DeviceHandle OpenVolume(char letter);
    static void CloseVolume(DeviceHandle handle);
    static int LockVolume(DeviceHandle handle);
    static int UnlockVolume(DeviceHandle handle);
    static int DismountVolume(DeviceHandle handle);

protected:
    // The context this object was made under; null when the process has none.
    const std::shared_ptr<CommandContext>& Context() const { return context_; }
    DOV_CTimer& Timer() { return timer_; }

private:
    std::shared_ptr<CommandContext> context_;
    std::uint8_t kind_ = kTargetNone;
    char letter_ = 0;
    DeviceHandle handle_ = kNoHandle;
    std::array<char, kPathSize> path_{};
    std::int32_t index_ = -1;
    std::uint8_t hidMode_ = 0;
    DOV_CTimer timer_;
};
