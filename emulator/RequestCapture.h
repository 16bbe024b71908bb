// The request frames of the devices connections, appended to a file as they came (the
// control request "capture"), so that a benchmark can send a library's command stream again
// by itself. Data are kept, unlike in the command log: the file is the owner's only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/emulated/UniqueFd.h"

namespace emulator {

class RequestCapture {
public:
    // Ends a capture under way and starts one into a new file (0600, never through a
    // link); an error text, empty when it started.
    std::string Start(const std::filesystem::path& file);
    void Stop() { fd_.Reset(); }
    // One frame's CBOR bytes; kept only while a capture runs. A file that fails ends it.
    void Add(std::span<const std::uint8_t> body);

private:
    platform::emulated::UniqueFd fd_;
};

}  // namespace emulator
