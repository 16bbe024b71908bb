#include "platform/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/SecureRandom.h"

namespace platform {
namespace {

constexpr int kNameTries = 16;

// 128 random bits in hexadecimal, or nothing when the source fails.
std::string RandomSuffix()
{
    std::uint8_t bytes[16];
    if (!SecureRandom(bytes, sizeof bytes)) return {};
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

}  // namespace

ReplacingFile::~ReplacingFile()
{
    file_.reset();
    if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

bool ReplacingFile::Open()
{
    struct stat existing{};
    const bool replaces = stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    for (int tries = 0; tries < kNameTries; ++tries) {
        const std::string suffix = RandomSuffix();
        if (suffix.empty()) return false;
        const std::string name = target_ + "." + suffix;
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return false;
        temporary_ = name;
        if (replaces && fchmod(fd, existing.st_mode & 0777) != 0) {
            close(fd);
            return false;
        }
        file_.reset(fdopen(fd, "wb"));
        if (!file_) close(fd);
        return file_ != nullptr;
    }
    return false;
}

bool ReplacingFile::Write(const void* data, std::size_t size)
{
    return file_ && std::fwrite(data, 1, size, file_.get()) == size;
}

bool ReplacingFile::Commit()
{
    if (!file_) return false;
    const bool flushed = std::fflush(file_.get()) == 0 && fsync(fileno(file_.get())) == 0;
    const bool closed = std::fclose(file_.release()) == 0;
    if (!flushed || !closed) return false;
    committed_ = std::rename(temporary_.c_str(), target_.c_str()) == 0;
    return committed_;
}

}  // namespace platform
