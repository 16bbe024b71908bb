/*
 * Carries out sector writes and clears on a file that holds the target from baseSector_ onwards.
 * Open brings the file to at least the needed size and is the only way to get an object, as the
 * constructor is private. Writes and clears both end in Store, which checks the range, drops what
 * lies below baseSector_ and turns target sectors into file offsets.
 */
#include "sdk/formatter/ImageFileSink.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/WinError.h"
#include "sdk/formatter/SectorPlan.h"

namespace formatter {
namespace {

constexpr std::uint32_t kZeroPiece = 128;  // sectors of zeros per file write

}  // namespace

std::unique_ptr<ImageFileSink> ImageFileSink::Open(const std::filesystem::path& file, std::uint32_t totalSectors,
                                                   std::uint32_t baseSector, std::string* error)
{
    if (baseSector >= totalSectors) {
        *error = "the image's first sector lies past the target";
        return nullptr;
    }
    std::error_code ec;
    // Opening a stream for both reading and writing does not create a file, so a missing one is
    // made here first.
    if (!std::filesystem::exists(file, ec)) std::ofstream(file, std::ios::binary);
    const std::uintmax_t wanted = std::uintmax_t{totalSectors - baseSector} * kSectorBytes;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    // Only a shorter file is resized; shrinking a longer one would cut off its existing contents.
    if (!ec && size < wanted) std::filesystem::resize_file(file, wanted, ec);
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    if (ec || !stream) {
        *error = "cannot open " + file.string() + (ec ? ": " + ec.message() : "");
        return nullptr;
    }
    return std::unique_ptr<ImageFileSink>(new ImageFileSink(std::move(stream), totalSectors, baseSector));
}

ImageFileSink::ImageFileSink(std::fstream file, std::uint32_t totalSectors, std::uint32_t baseSector)
    : file_(std::move(file)), totalSectors_(totalSectors), baseSector_(baseSector)
{
}

int ImageFileSink::WriteSectors(std::uint32_t first, std::uint32_t count, const std::uint8_t* data)
{
    return Store(first, count, data);
}

int ImageFileSink::ClearSectors(std::uint32_t first, std::uint32_t count)
{
    // The whole range is checked before the first piece. Store alone would refuse only the piece
    // that crosses the end, after earlier pieces had been zeroed.
    if (std::uint64_t{first} + count > totalSectors_) return platform::kErrorInvalidParameter;
    const std::vector<std::uint8_t> zeros(std::size_t{kZeroPiece} * kSectorBytes);
    for (std::uint32_t done = 0; done < count; done += kZeroPiece) {
        const int code = Store(first + done, std::min(kZeroPiece, count - done), zeros.data());
        if (code != 0) return code;
    }
    return 0;
}

int ImageFileSink::Store(std::uint32_t first, std::uint32_t count, const std::uint8_t* data)
{
    if (std::uint64_t{first} + count > totalSectors_) return platform::kErrorInvalidParameter;
    // With baseSector_ 2048, a write of 16 sectors at 2040 skips 8: the other 8 go to file offset
    // 0, taken from byte 4096 of data.
    const std::uint32_t skipped = first < baseSector_ ? std::min(count, baseSector_ - first) : 0;
    // Covers a write wholly below the file's start, and also a count of 0.
    if (skipped == count) return 0;
    const std::uint64_t offset = std::uint64_t{first + skipped - baseSector_} * kSectorBytes;
    file_.seekp(static_cast<std::streamoff>(offset));
    file_.write(reinterpret_cast<const char*>(data) + std::size_t{skipped} * kSectorBytes,
                static_cast<std::streamsize>(std::size_t{count - skipped} * kSectorBytes));
    // Flushing makes a failure of the buffered write show up in this call instead of a later one.
    file_.flush();
    if (!file_) {
        // Without this the stream would stay in its failed state and refuse every later write.
        file_.clear();
        return platform::kErrorGenFailure;
    }
    return 0;
}

}  // namespace formatter
