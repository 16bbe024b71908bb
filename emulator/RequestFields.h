// Required fields of a request; a missing or mistyped one ends the request with a
// RequestError, which the server answers as a protocol error.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emulated/CborFields.h"
#include "platform/emulated/WireFrames.h"

namespace emulator {

using platform::emulated::Message;

struct RequestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string NeedText(const Message& m, const char* key, std::size_t maxLength = 4096);
std::uint64_t NeedUint(const Message& m, const char* key, std::uint64_t max);
std::vector<std::uint8_t> NeedBytes(const Message& m, const char* key, std::size_t maxLength);
// The same bytes where the request holds them.
std::span<const std::uint8_t> NeedBytesView(const Message& m, const char* key, std::size_t maxLength);

// The same of a request read in place, its texts and bytes in the frame.
std::string_view NeedText(const platform::emulated::CborFields& m, const char* key, std::size_t maxLength = 4096);
std::uint64_t NeedUint(const platform::emulated::CborFields& m, const char* key, std::uint64_t max);
std::span<const std::uint8_t> NeedBytesView(const platform::emulated::CborFields& m, const char* key,
                                            std::size_t maxLength);
std::vector<std::span<const std::uint8_t>> NeedByteStrings(const platform::emulated::CborFields& m, const char* key,
                                                           std::size_t maxCount, std::size_t maxLength);

// {"code": code}
Message Answer(int code);

}  // namespace emulator
