// Which device a command goes to: a drive letter, a volume handle, a HID node with its
// header mode, or a device index. Held by the command classes and by every transport object.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sdk/commands/DeviceHandle.h"
#include "sdk/commands/TransportConstants.h"

class TargetRecord {
public:
    static constexpr std::uint32_t kPathSize = 2048;

    // Kind 0, no letter, no handle, path all zero, index -1.
    TargetRecord() = default;
    // A non-zero handle gives kind 2; else an alphabetic letter kind 1; else the default state.
    TargetRecord(char letter, DeviceHandle handle);
    // length bytes (at most 2048) of the path, kind 3; a null path or length 0: the default state.
    TargetRecord(const char* path, std::uint32_t length);
    // Kind 4.
    explicit TargetRecord(std::int32_t index);

    // Setters give 0, or 1 and change nothing.
    std::uint32_t SetKind(std::uint8_t kind);  // 1 to 4
    std::uint8_t GetKind() const { return kind_; }
    std::uint32_t SetDriveOrHandle(char letter, DeviceHandle handle);  // the field not chosen keeps its value
    std::uint32_t SetDevicePath(const char* path, std::uint32_t length);
    std::uint32_t SetDevicePathAndMode(const char* path, std::uint32_t length, std::uint8_t mode);
    void SetHidMode(std::uint8_t mode) { hidMode_ = mode; }
    std::uint8_t GetHidMode() const { return hidMode_; }
    // Whether HID exchanges take the device's named mutex (on by default); a library that
    // keeps its exchanges apart itself turns it off.
    void SetNamedMutex(bool use) { namedMutex_ = use; }
    bool UsesNamedMutex() const { return namedMutex_; }
    std::uint32_t SetIndex(std::int32_t index);

    char GetLetter() const { return letter_; }
    DeviceHandle GetHandle() const { return handle_; }
    std::int32_t GetIndex() const { return index_; }
    // The whole 2048-byte path field, and the path up to its first NUL.
    const std::array<char, kPathSize>& GetPathField() const { return path_; }
    std::string GetDevicePath() const;

private:
    std::uint8_t kind_ = kTargetNone;
    char letter_ = 0;
    DeviceHandle handle_ = kNoHandle;
    std::array<char, kPathSize> path_{};
    std::int32_t index_ = -1;
    std::uint8_t hidMode_ = 0;
    bool namedMutex_ = true;
};
