#include "emulator/LunStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "emulator/ImageGenerations.h"
#include "emulator/PositionalIo.h"

namespace emulator {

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
    if (sectors == 0) sectors = (fileSize + sectorSize - 1) / sectorSize;
    if (sectors == 0) return fail("empty image");
    // A sparse file: only what was written takes room.
    if (fileSize < sectors * sectorSize) {
        ImageGenerations::Renew(file);
        if (::ftruncate(fd.Get(), static_cast<off_t>(sectors * sectorSize)) != 0) return fail(std::strerror(errno));
    }
    return LunStore(std::move(fd), file, sectors, sectorSize);
}

bool LunStore::Resize(std::uint64_t sectors, bool zero)
{
    ImageGenerations::Renew(file_);
    if (zero && ::ftruncate(fd_.Get(), 0) != 0) return false;
    struct stat st{};
    if (::fstat(fd_.Get(), &st) != 0) return false;
    const std::uint64_t bytes = sectors * sectorSize_;
    if (static_cast<std::uint64_t>(st.st_size) < bytes && ::ftruncate(fd_.Get(), static_cast<off_t>(bytes)) != 0) {
        return false;
    }
    sectors_ = sectors;
    return true;
}

bool LunStore::HoldsNoData() const
{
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
    ImageGenerations::Renew(file_);
    return WriteAt(fd_.Get(), in, static_cast<off_t>(lba * sectorSize_));
}

}  // namespace emulator
