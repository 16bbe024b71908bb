// A LUN's sectors in an image file under the state folder, read and written in place
// (never cached), so that tools working on the file see what the commands see. A disk
// LUN starts as a sparse file of zeros, a CD-ROM LUN as a copy of its ISO image.
// Writes go into the file's pages through a shared mapping, without a system call, once
// the file holds room for them: the first write of a page goes through the descriptor,
// so that a file system out of room fails that write instead of the mapping's fault.
// Such a write may leave the file's time as it was; the file's generation follows it
// (ImageGenerations.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/ImageGenerations.h"
#include "emulator/SharedMapping.h"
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
    LunStore(platform::emulated::UniqueFd fd, std::filesystem::path file, unsigned sectorSize)
        : fd_(std::move(fd)), file_(std::move(file)), sectorSize_(sectorSize)
    {
    }

    // The sectors, and the file's pages mapped for them when a mapping can be had.
    void Map(std::uint64_t sectors);
    // Whether every page of the bytes at `at` is mapped and has its room in the file.
    bool Backed(std::uint64_t at, std::size_t n) const;
    // The pages the bytes at `at` fill whole have their room now.
    void MarkBacked(std::uint64_t at, std::size_t n);

    platform::emulated::UniqueFd fd_;
    std::filesystem::path file_;
    std::uint64_t sectors_ = 0;
    unsigned sectorSize_;
    SharedMapping map_;
    std::vector<bool> backed_;  // by page: written through the descriptor since the file was last emptied
};

}  // namespace emulator
