/*
 * Lists and reads the files in the root of a lettered volume. Both methods clear the output,
 * resolve the letter anew, and then choose the way: the mount point if there is one, else the node
 * of a CD-ROM. Nothing is kept between calls, so a volume mounted since the last call is read
 * through its mount point.
 */
#include "platform/linux/LinuxVolumeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "platform/IsoRootFiles.h"
#include "platform/WinError.h"
#include "platform/linux/FileHandle.h"

namespace platform {
namespace {

// Comparing with both ends makes names of different length unequal, so "a.txt" does not match
// "a.txt2".
bool SameNameNoCase(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Names are appended, so the caller must pass an empty list. A failure midway returns an error but
// leaves the names read so far.
int ListFolder(const std::filesystem::path& folder, std::vector<std::string>& names)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return kErrorFileNotFound;
    // Stepping on with an error code: a medium that fails mid-listing must not throw.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    return ec ? kErrorGenFailure : kErrorSuccess;
}

// A plain file of the mounted root, opened without following links: the medium is
// foreign, and a link on it must not lead the reader elsewhere on this machine.
int ReadMountedFile(const std::filesystem::path& root, const std::string& name, std::size_t maxBytes,
                    std::vector<std::uint8_t>& out)
{
    std::vector<std::string> names;
    // The listing gives the name as it is stored, since open may be case-sensitive: "README.TXT"
    // finds "readme.txt". If several names match, the first one listed is taken.
    if (const int error = ListFolder(root, names); error != kErrorSuccess) return error;
    const auto found =
        std::find_if(names.begin(), names.end(), [&](const std::string& n) { return SameNameNoCase(n, name); });
    if (found == names.end()) return kErrorFileNotFound;
    // O_NOFOLLOW makes a link fail with ELOOP. O_NONBLOCK keeps the open from waiting on a FIFO,
    // which the S_ISREG test then refuses.
    const FileHandle fd(SystemCalls(), open((root / *found).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsOpen()) return errno == ELOOP ? kErrorAccessDenied : kErrorFileNotFound;
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return kErrorAccessDenied;
    // Tested before the buffer is allocated; a file of exactly maxBytes still passes.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return kErrorInsufficientBuffer;
    out.assign(static_cast<std::size_t>(st.st_size), 0);
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = read(fd.Get(), out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before the size fstat gave, so the read fails rather than
        // return a tail of zeros as content.
        if (n <= 0) return kErrorGenFailure;
        got += static_cast<std::size_t>(n);
    }
    return kErrorSuccess;
}

}  // namespace

int LinuxVolumeFiles::ListRoot(char letter, std::vector<std::string>& names)
{
    names.clear();
    const auto target = letters_.Resolve(letter);
    if (!target) return kErrorFileNotFound;
    if (!target->volume.mountPoint.empty()) return ListFolder(target->volume.mountPoint, names);
    // SCSI type 5 is a CD-ROM. Any other volume that is not mounted gives kErrorFileNotFound.
    if (target->lun.scsiType != 5) return kErrorFileNotFound;
    return IsoRootFiles(target->volume.node).List(names);
}

int LinuxVolumeFiles::ReadRootFile(char letter, const std::string& name, std::size_t maxBytes,
                                   std::vector<std::uint8_t>& out)
{
    out.clear();
    const auto target = letters_.Resolve(letter);
    if (!target) return kErrorFileNotFound;
    if (!target->volume.mountPoint.empty()) return ReadMountedFile(target->volume.mountPoint, name, maxBytes, out);
    if (target->lun.scsiType != 5) return kErrorFileNotFound;
    return IsoRootFiles(target->volume.node).Read(name, maxBytes, out);
}

}  // namespace platform
