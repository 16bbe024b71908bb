// A sink that formats an image file instead of a drive. The file may start at a later
// sector of the target (baseSector), for tools that take no offset: the file's first
// sector is the target's sector baseSector, and the parts of writes below it are left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "sdk/formatter/SectorSink.h"

namespace formatter {

class ImageFileSink final : public SectorSink {
public:
    // Opens the file for a target of totalSectors, creating it when missing and growing it
    // (sparsely) to the sectors from baseSector on; what it holds already stays. Null, with a
    // message in *error, when it cannot be opened or baseSector is not below totalSectors.
    static std::unique_ptr<ImageFileSink> Open(const std::filesystem::path& file, std::uint32_t totalSectors,
                                               std::uint32_t baseSector, std::string* error);

    // 87 for sectors past the target's end (nothing written), 31 when the file write fails.
    int WriteSectors(std::uint32_t first, std::uint32_t count, const std::uint8_t* data) override;
    // Writes zeros; the same codes.
    int ClearSectors(std::uint32_t first, std::uint32_t count) override;

private:
    ImageFileSink(std::fstream file, std::uint32_t totalSectors, std::uint32_t baseSector);
    int Store(std::uint32_t first, std::uint32_t count, const std::uint8_t* data);

    std::fstream file_;
    std::uint32_t totalSectors_;
    std::uint32_t baseSector_;
};

}  // namespace formatter
