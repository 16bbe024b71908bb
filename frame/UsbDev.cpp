/*
 * Reads a device's stored drive letters by index and count.
 */
#include "frame/UsbDev.h"

const char& UsbDev::GetLetter(unsigned int index) noexcept
{
    // Static, because the returned reference outlives the call.
    static const char none = '\0';
    return index < letters_.size() ? letters_[index] : none;
}

unsigned int UsbDev::GetLetterCount() noexcept
{
    return static_cast<unsigned int>(letters_.size());
}
