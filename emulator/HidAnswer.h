// What a HID request is answered, and that answer as the reply frame the host reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/SecureBytes.h"

namespace emulator {

// What "hid.open" tells of the interface it opened.
struct HidOpened {
    std::uint64_t handle = 0;
    std::uint64_t vendorId = 0, productId = 0;
    std::string serial;
    std::uint64_t inputLength = 0, outputLength = 0, featureLength = 0, usagePage = 0, usage = 0;
};

struct HidAnswer {
    int code = 0;
    std::optional<HidOpened> opened;
    std::optional<std::vector<std::uint8_t>> report;
    std::optional<std::vector<std::uint8_t>> string;
    std::optional<std::uint64_t> whole;  // "hid.write-reports": the reports written whole
    std::optional<std::uint64_t> written;
};

// The reply frame, with the request's id: "code" and the fields the answer holds. False
// when it is longer than a frame may be.
bool EncodeHidAnswer(const HidAnswer& answer, std::optional<std::uint64_t> id, platform::SecureBytes& frame);

}  // namespace emulator
