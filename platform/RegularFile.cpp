/*
 * Opens a path only if it names a regular file, then reads through the descriptor it holds. Open
 * and OpenAt both take the status first and open second, and Opened compares the two, so a file
 * swapped in between is refused. Read and ReadAt use pread with explicit offsets, so they share no
 * file position and may be called in any order.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/SecureBytes.h"

namespace platform {
namespace {

// Should a FIFO or terminal take the file's place after the status check, O_NONBLOCK keeps the
// open from hanging and O_NOCTTY keeps the terminal from becoming the controlling one.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    // Reached only through OpenAt, whose status call does not follow links.
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a plain file";
}

FileStatus StatusOf(const struct stat& info)
{
    FileStatus s;
    s.device = info.st_dev;
    s.inode = info.st_ino;
    s.size = static_cast<std::uint64_t>(info.st_size);
    // Widened before multiplying, so the product is made in 64 bits: 1 s and 500000000 ns give
    // 1500000000.
    s.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    s.changedNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    s.owner = info.st_uid;
    // Drops the file type and keeps the mode bits with setuid, setgid and sticky: 0100644 becomes
    // 0644.
    s.permissions = info.st_mode & 07777;
    return s;
}

bool Fail(std::string* why, const std::string& text)
{
    if (why) *why = text;
    return false;
}

// Reads errno, so it must come straight after the failed call. Only ENOENT counts as missing; a
// refused permission does not.
bool Unopened(std::string* why, bool* missing)
{
    if (missing) *missing = errno == ENOENT;
    return Fail(why, std::string("cannot be opened: ") + std::strerror(errno));
}

// The status before opening: a path that is no regular file is never opened, since
// opening some devices already does something.
bool CheckBeforeOpening(int dir, const char* name, int statFlags, struct stat& info, std::string* why, bool* missing)
{
    if (fstatat(dir, name, &info, statFlags) != 0) return Unopened(why, missing);
    if (!S_ISREG(info.st_mode)) return Fail(why, std::string("is ") + KindOf(info.st_mode) + ", not a regular file");
    return true;
}

}  // namespace

std::optional<RegularFile> RegularFile::Open(const std::filesystem::path& file, Links links, std::string* why,
                                             bool* missing)
{
    if (missing) *missing = false;
    if (links == Links::kRefuse) {
        // A bare name such as "a.bin" has no parent path and is looked up in the current folder.
        const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
        const emulated::UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir) {
            Unopened(why, missing);
            return std::nullopt;
        }
        return OpenAt(dir.Get(), file.filename().string(), why, missing);
    }
    struct stat before {};
    if (!CheckBeforeOpening(AT_FDCWD, file.c_str(), 0, before, why, missing)) return std::nullopt;
    return Opened(emulated::UniqueFd(open(file.c_str(), kReadFlags)), before, why, missing);
}

std::optional<RegularFile> RegularFile::OpenAt(int folder, const std::string& name, std::string* why, bool* missing)
{
    if (missing) *missing = false;
    struct stat before {};
    if (!CheckBeforeOpening(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, before, why, missing)) return std::nullopt;
    // O_NOFOLLOW again, since a link could replace the file after the check; the open then fails.
    return Opened(emulated::UniqueFd(openat(folder, name.c_str(), kReadFlags | O_NOFOLLOW)), before, why, missing);
}

std::optional<RegularFile> RegularFile::Opened(emulated::UniqueFd fd, const struct stat& before, std::string* why,
                                               bool* missing)
{
    if (!fd) {
        Unopened(why, missing);
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0) {
        Fail(why, std::string("cannot be examined: ") + std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode) || info.st_dev != before.st_dev || info.st_ino != before.st_ino) {
        Fail(why, "was replaced while it was opened");
        return std::nullopt;
    }
    // The status kept is the descriptor's own, taken after opening, not the earlier one.
    return RegularFile(std::move(fd), StatusOf(info));
}

std::optional<std::string> RegularFile::Read(std::size_t maxBytes, std::string* why) const
{
    const std::string tooLarge = "is larger than " + std::to_string(maxBytes) + " bytes";
    if (status_.size > maxBytes) {
        Fail(why, tooLarge);
        return std::nullopt;
    }
    // Read in place, to one byte past the bound, which shows a file that grew since it was opened.
    std::string text;
    // Room for the size at opening plus a full chunk, so a file that has not grown is read without
    // the buffer moving.
    text.reserve(status_.size + 16384);
    for (;;) {
        const std::size_t have = text.size();
        // With maxBytes 100, the first read asks for 101 bytes: 100 are accepted and the next read
        // asks for 1, while 101 fail. It is at least 1 here, so a read of 0 means the end.
        const std::size_t want = std::min<std::size_t>(16384, maxBytes + 1 - have);
        text.resize(have + want);
        const ssize_t got = pread(fd_.Get(), text.data() + have, want, static_cast<off_t>(have));
        // Saved because the wipe below runs before the message is made.
        const int error = errno;
        // Cuts off the unfilled part; after a failed read the text is back at its former length,
        // so a retry uses the same offset.
        text.resize(have + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0 && error == EINTR) continue;
        if (got < 0 || text.size() > maxBytes) {
            // What was read may be a secret (a key file): wiped before it is dropped.
            SecureWipe(text.data(), text.size());
            Fail(why, got < 0 ? std::string("cannot be read: ") + std::strerror(error) : tooLarge);
            return std::nullopt;
        }
        if (got == 0) return text;
    }
}

// All or nothing: short reads are continued, and the file ending before size bytes is a failure,
// though the buffer may be partly filled by then. A size of 0 succeeds without reading.
bool RegularFile::ReadAt(std::uint64_t offset, void* into, std::size_t size) const
{
    auto* bytes = static_cast<char*>(into);
    for (std::size_t have = 0; have < size;) {
        const ssize_t got = pread(fd_.Get(), bytes + have, size - have, static_cast<off_t>(offset + have));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        have += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace platform
