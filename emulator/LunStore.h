// A LUN's sectors in an image file under the state folder, read and written in place
// (never cached), so that tools working on the file see what the commands see. A disk
// LUN starts as a sparse file of zeros, a CD-ROM LUN as a copy of its ISO image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "emulator/ImageGenerations.h"
#include "platform/emulated/UniqueFd.h"

namespace emulator {

class LunStore {
public:
    // Opens the image, creating it on the first run. sectors 0: the first image's size.
    static std::optional<LunStore> Open(const std::filesystem::path& file, std::uint64_t sectors, unsigned sectorSize,
                                        const std::filesystem::path& firstImage, std::string* error);

    std::uint64_t Sectors() const { return sectors_; }
    unsigned SectorSize() const { return sectorSize_; }
    const std::filesystem::path& File() const { return file_; }
    // Its file's generation (ImageGenerations.h): a new one after every change made through
    // any store of that file, its own writes and resizes included.
    std::uint64_t Generation() const { return ImageGenerations::Of(file_); }

    // Whole sectors; false when the range is outside the LUN or the file fails.
    bool Read(std::uint64_t lba, std::span<std::uint8_t> out) const;
    bool Write(std::uint64_t lba, std::span<const std::uint8_t> in);
    bool InRange(std::uint64_t lba, std::uint64_t count) const { return lba <= sectors_ && count <= sectors_ - lba; }
    // Whether the image holds no data at all, only holes (every sector reads as zeros);
    // false when it holds some, or when its file system cannot say.
    bool HoldsNoData() const;
    // A new size; with zero, every sector reads as zeros afterwards. False when the file fails.
    bool Resize(std::uint64_t sectors, bool zero);

private:
    LunStore(platform::emulated::UniqueFd fd, std::filesystem::path file, std::uint64_t sectors, unsigned sectorSize)
        : fd_(std::move(fd)), file_(std::move(file)), sectors_(sectors), sectorSize_(sectorSize)
    {
    }

    platform::emulated::UniqueFd fd_;
    std::filesystem::path file_;
    std::uint64_t sectors_;
    unsigned sectorSize_;
};

}  // namespace emulator
