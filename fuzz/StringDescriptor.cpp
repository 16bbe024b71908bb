// A USB device's answers to GET_DESCRIPTOR(STRING): its language list, then the string,
// read as the Linux topology reads a device's strings and decoded to UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "platform/WinError.h"
#include "platform/linux/StringDescriptor.h"
#include "platform/linux/UsbStrings.h"

namespace {

using fuzz::Require;

// Answers each request with the next part of the input, cut to what was asked for as a
// control transfer would; the answer of index 0 comes first.
class PlayedDevice final : public platform::UsbControl {
public:
    explicit PlayedDevice(fuzz::FuzzInput& input) : input_(input) {}

    int GetStringDescriptor(const platform::UsbAddress&, std::uint8_t, std::uint16_t, std::uint16_t maxLength,
                            std::vector<std::uint8_t>& reply) override
    {
        const auto part = input_.Part();
        reply.assign(part.begin(), part.begin() + std::min<std::size_t>(part.size(), maxLength));
        return platform::kErrorSuccess;
    }
    int Reset(const platform::UsbAddress&) override { return platform::kErrorSuccess; }

private:
    fuzz::FuzzInput& input_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    PlayedDevice device(input);
    std::vector<std::uint8_t> text;
    const int result = platform::ReadUsbString(device, {1, 2}, 3, text);
    Require(result == platform::kErrorSuccess || result == platform::kErrorGenFailure, "a bad answer is a device failure");
    if (result != platform::kErrorSuccess) return 0;
    Require(text.size() % 2 == 0 && text.size() <= 253, "the text is whole UTF-16 units of one descriptor");
    if (const auto utf8 = platform::Utf8FromUtf16Le(text)) {
        Require(utf8->size() <= text.size() / 2 * 3, "UTF-8 takes at most three bytes per unit");
    }
    return 0;
}
