/*
 * Copies a file by asking lseek for its data extents and writing each at its own offset into an
 * emptied target, so the ranges skipped stay holes. The folder copy recurses through the tree and
 * hands each regular file to the file copy. Both stop at the first failure and leave what was
 * copied so far in place.
 */
#include "platform/SparseCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/emulated/UniqueFd.h"

namespace platform {
namespace {

using emulated::UniqueFd;

// Takes the reason from errno, so call it before anything else can overwrite that.
bool Fail(const std::filesystem::path& file, std::string* error)
{
    if (error) *error = file.string() + ": " + std::strerror(errno);
    return false;
}

// Copies [at, end) of in to the same offsets of out, retried over short transfers.
bool CopyRange(int in, int out, off_t at, off_t end)
{
    std::vector<char> buffer(1 << 20);
    while (at < end) {
        const auto want = static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(buffer.size())));
        const ssize_t n = ::pread(in, buffer.data(), want, at);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 bytes means the file has become shorter than the extent; the copy fails
        // rather than pass off the gap as a hole.
        if (n <= 0) return false;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(out, buffer.data() + done, static_cast<std::size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
        at += n;
    }
    return true;
}

}  // namespace

bool CopySparseFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error)
{
    const UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!in || ::fstat(in.Get(), &status) != 0) return Fail(from, error);
    const UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return Fail(to, error);
    const off_t end = status.st_size;
    for (off_t at = 0; at < end;) {
        const off_t data = ::lseek(in.Get(), at, SEEK_DATA);
        // With data at 0-1 MiB and 4-5 MiB of a 10 MiB file, the third search starts at 5 MiB and
        // ends here.
        if (data < 0 && errno == ENXIO) break;  // only a hole is left
        if (data < 0) return Fail(from, error);
        // The bound keeps a file that grows during the copy to the size fstat gave. A failed
        // lseek's -1 is the smaller value, so it survives to the check below.
        const off_t hole = std::min(::lseek(in.Get(), data, SEEK_HOLE), end);
        if (hole < 0) return Fail(from, error);
        if (!CopyRange(in.Get(), out.Get(), data, hole)) return Fail(from, error);
        at = hole;
    }
    // Sets the full length: without it a file ending in a hole would stop after its last extent.
    return ::ftruncate(out.Get(), end) == 0 ? true : Fail(to, error);
}

bool CopySparseFolder(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error)
{
    std::error_code ec;
    std::filesystem::remove_all(to, ec);
    if (!ec) std::filesystem::create_directory(to, ec);
    if (ec) {
        if (error) *error = to.string() + ": " + ec.message();
        return false;
    }
    for (std::filesystem::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path target = to / it->path().filename();
        // symlink_status looks at the entry itself, so a link is refused below instead of being
        // followed out of the tree.
        const auto type = it->symlink_status(ec).type();
        if (ec) break;
        if (type == std::filesystem::file_type::directory) {
            if (!CopySparseFolder(it->path(), target, error)) return false;
        } else if (type != std::filesystem::file_type::regular) {
            if (error) *error = it->path().string() + ": neither a folder nor a regular file";
            return false;
        } else if (!CopySparseFile(it->path(), target, error)) {
            return false;
        }
    }
    // A failed step of the iterator also ends the loop; ec tells that apart from a finished
    // listing.
    if (ec && error) *error = from.string() + ": " + ec.message();
    return !ec;
}

}  // namespace platform
