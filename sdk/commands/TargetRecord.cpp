/*
 * Keeps one command target, with kind_ telling which of the stored fields counts. A setter checks
 * its arguments, writes its own field and then switches the kind, leaving the other fields as they
 * were. The constructors go through the setters and drop the result, so a refused argument leaves
 * the default state.
 */
#include "sdk/commands/TargetRecord.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool IsLetter(char c)
{
    // isalpha is undefined for negative values, which a plain char can hold.
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

TargetRecord::TargetRecord(char letter, DeviceHandle handle)
{
    SetDriveOrHandle(letter, handle);
}

TargetRecord::TargetRecord(const char* path, std::uint32_t length)
{
    SetDevicePath(path, length);
}

TargetRecord::TargetRecord(std::int32_t index)
{
    SetIndex(index);
}

std::uint32_t TargetRecord::SetKind(std::uint8_t kind)
{
    // Kind 0 can't be set again, and whether the matching field is filled isn't checked.
    if (kind < kTargetLetter || kind > kTargetIndex) return 1;
    kind_ = kind;
    return 0;
}

std::uint32_t TargetRecord::SetDriveOrHandle(char letter, DeviceHandle handle)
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

std::uint32_t TargetRecord::SetDevicePath(const char* path, std::uint32_t length)
{
    if (path == nullptr || length == 0) return 1;
    // Clears what a longer earlier path would leave behind the new one.
    path_.fill(0);
    std::memcpy(path_.data(), path, std::min(length, kPathSize));
    kind_ = kTargetHidPath;
    return 0;
}

std::uint32_t TargetRecord::SetDevicePathAndMode(const char* path, std::uint32_t length, std::uint8_t mode)
{
    if (SetDevicePath(path, length) != 0) return 1;
    hidMode_ = mode;
    return 0;
}

std::uint32_t TargetRecord::SetIndex(std::int32_t index)
{
    index_ = index;
    kind_ = kTargetIndex;
    return 0;
}

std::string TargetRecord::GetDevicePath() const
{
    // A path of 2048 bytes fills the field without a NUL, hence the bounded length.
    return std::string(path_.data(), strnlen(path_.data(), path_.size()));
}
