/*
 * Keeps a LUN's sectors in a file that is both open and, where possible, mapped. Open settles the
 * file's size and Map sets up the mapping with a flag for each page. Write uses the mapping only
 * for pages flagged as having room and otherwise the descriptor, after which MarkBacked flags the
 * pages it filled. Read goes through the descriptor and still sees mapped writes, because the
 * mapping is shared.
 */
#include "emulator/LunStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "emulator/ImageGenerations.h"
#include "emulator/PositionalIo.h"

namespace emulator {
namespace {

std::uint64_t PageSize()
{
    static const auto size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

std::optional<LunStore> LunStore::Open(const std::filesystem::path& file, std::uint64_t sectors, unsigned sectorSize,
                                       const std::filesystem::path& firstImage, std::string* error)
{
    const auto fail = [&](const std::string& why) {
        if (error) *error = file.string() + ": " + why;
        return std::nullopt;
    };
    std::error_code ec;
    const bool made = !std::filesystem::exists(file, ec);
    const bool copy = made && !firstImage.empty();
    if (copy) {
        // The copy is made under another name and renamed when complete, since a file cut off
        // halfway under the final name would pass for a finished image at the next start. The
        // permissions are set because a copy of a read-only image could not be opened for writing.
        const auto tmp = std::filesystem::path(file).concat(".new");
        std::filesystem::copy_file(firstImage, tmp, std::filesystem::copy_options::overwrite_existing, ec);
        if (!ec) std::filesystem::permissions(tmp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
        if (!ec) std::filesystem::rename(tmp, file, ec);
        if (ec) return fail("cannot copy " + firstImage.string() + ": " + ec.message());
        ImageGenerations::Share(firstImage, file);  // so that its digest outlives a reset
    } else if (made) {
        ImageGenerations::Renew(file);  // made empty below
    }
    platform::emulated::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return fail(std::strerror(errno));
    struct stat st{};
    if (::fstat(fd.Get(), &st) != 0) return fail(std::strerror(errno));
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    // Rounds up, so that a last partial sector counts: 5000 bytes in sectors of 2048 make 3
    // sectors, and the file is then extended to 6144 bytes.
    if (sectors == 0) sectors = (fileSize + sectorSize - 1) / sectorSize;
    if (sectors == 0) return fail("empty image");
    // A sparse file: only what was written takes room.
    if (fileSize < sectors * sectorSize) {
        ImageGenerations::Renew(file);
        if (::ftruncate(fd.Get(), static_cast<off_t>(sectors * sectorSize)) != 0) return fail(std::strerror(errno));
    }
    LunStore store(std::move(fd), file, sectorSize);
    store.Map(sectors);
    return store;
}

// Flags of pages that remain are kept, and added pages start without one. Only whole pages get a
// flag: with pages of 4096, an image of 10240 bytes has 2, and its last 2048 bytes are always
// written through the descriptor.
void LunStore::Map(std::uint64_t sectors)
{
    const std::uint64_t bytes = sectors * sectorSize_;
    sectors_ = sectors;
    map_.Reset();
    if (bytes > 0) map_ = SharedMapping::Map(fd_.Get(), bytes);
    // Unmapped, every write goes through the descriptor.
    backed_.resize(map_ ? bytes / PageSize() : 0, false);
}

bool LunStore::Backed(std::uint64_t at, std::size_t n) const
{
    // The test for 0 comes first because at + n - 1 would wrap around for an empty range at 0.
    if (n == 0 || (at + n - 1) / PageSize() >= backed_.size()) return false;
    for (std::uint64_t page = at / PageSize(); page <= (at + n - 1) / PageSize(); ++page) {
        if (!backed_[page]) return false;
    }
    return true;
}

void LunStore::MarkBacked(std::uint64_t at, std::size_t n)
{
    // Rounds inwards, as a page written in part may have room for that part only. With pages of
    // 4096, 8192 bytes written at 2048 flag page 1 alone.
    const std::uint64_t end = std::min<std::uint64_t>((at + n) / PageSize(), backed_.size());
    for (std::uint64_t page = (at + PageSize() - 1) / PageSize(); page < end; ++page) backed_[page] = true;
}

bool LunStore::Resize(std::uint64_t sectors, bool zero)
{
    ImageGenerations::Renew(file_);
    if (zero && ::ftruncate(fd_.Get(), 0) != 0) return false;
    // The emptied file has no room behind its pages any more. Clearing the flags here also keeps
    // writes off the old mapping if a later step fails.
    if (zero) backed_.clear();
    struct stat st{};
    if (::fstat(fd_.Get(), &st) != 0) return false;
    const std::uint64_t bytes = sectors * sectorSize_;
    // The file is only ever extended here; a smaller size without zero leaves its length and
    // changes just the sectors served.
    if (static_cast<std::uint64_t>(st.st_size) < bytes && ::ftruncate(fd_.Get(), static_cast<off_t>(bytes)) != 0) {
        return false;
    }
    Map(sectors);
    return true;
}

bool LunStore::HoldsNoData() const
{
    // ENXIO is how lseek says that no data follows the offset. Any other failure counts as not
    // known and gives false.
    return ::lseek(fd_.Get(), 0, SEEK_DATA) < 0 && errno == ENXIO;
}

bool LunStore::Read(std::uint64_t lba, std::span<std::uint8_t> out) const
{
    if (out.size() % sectorSize_ != 0 || !InRange(lba, out.size() / sectorSize_)) return false;
    return ReadAt(fd_.Get(), out, static_cast<off_t>(lba * sectorSize_));
}

bool LunStore::Write(std::uint64_t lba, std::span<const std::uint8_t> in)
{
    if (in.size() % sectorSize_ != 0 || !InRange(lba, in.size() / sectorSize_)) return false;
    // Renewed before the bytes change, so a write that fails partway also leaves a new generation.
    ImageGenerations::Renew(file_);
    const std::uint64_t at = lba * sectorSize_;
    if (Backed(at, in.size())) {
        std::memcpy(map_.Data() + at, in.data(), in.size());
        return true;
    }
    if (!WriteAt(fd_.Get(), in, static_cast<off_t>(at))) return false;
    MarkBacked(at, in.size());
    return true;
}

}  // namespace emulator
