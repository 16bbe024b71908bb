/*
 * Reads string descriptors over the control pipe. Both public functions first ask the device for
 * its language list and then request strings in the first language found, so a device that fails
 * that step gets no string request. ReadUsbString decodes its reply, while KnockUsbStrings only
 * needs the requests to succeed.
 */
#include "platform/linux/UsbStrings.h"

#include "platform/WinError.h"
#include "platform/linux/StringDescriptor.h"

namespace platform {
namespace {

// The length field of a descriptor is one byte, so no descriptor is longer than this.
constexpr std::uint16_t kFullDescriptor = 255;
constexpr std::uint16_t kKnockLength = 16;

int FirstLanguageOf(UsbControl& usb, const UsbAddress& at, std::uint16_t& language)
{
    std::vector<std::uint8_t> reply;
    // Index 0 with language 0 returns the list of supported languages instead of a string.
    if (const int error = usb.GetStringDescriptor(at, 0, 0, kFullDescriptor, reply); error != kErrorSuccess)
        return error;
    const auto first = FirstLanguage(reply);
    if (!first) return kErrorGenFailure;
    language = *first;
    return kErrorSuccess;
}

}  // namespace

int ReadUsbString(UsbControl& usb, const UsbAddress& at, std::uint8_t index, std::vector<std::uint8_t>& text)
{
    // Index 0 would fetch the language list, which is not text.
    if (index == 0) return kErrorInvalidParameter;
    std::uint16_t language = 0;
    if (const int error = FirstLanguageOf(usb, at, language); error != kErrorSuccess) return error;
    std::vector<std::uint8_t> reply;
    if (const int error = usb.GetStringDescriptor(at, index, language, kFullDescriptor, reply);
        error != kErrorSuccess) {
        return error;
    }
    auto decoded = StringDescriptorText(reply);
    if (!decoded) return kErrorGenFailure;
    // The caller's text is replaced only here, so it stays as it was on every error.
    text = std::move(*decoded);
    return kErrorSuccess;
}

int KnockUsbStrings(UsbControl& usb, const UsbAddress& at, const std::vector<std::uint8_t>& indexes)
{
    std::uint16_t language = 0;
    if (const int error = FirstLanguageOf(usb, at, language); error != kErrorSuccess) return error;
    std::vector<std::uint8_t> reply;
    for (const std::uint8_t index : indexes) {
        if (const int error = usb.GetStringDescriptor(at, index, language, kKnockLength, reply);
            error != kErrorSuccess) {
            return error;
        }
    }
    return kErrorSuccess;
}

}  // namespace platform
