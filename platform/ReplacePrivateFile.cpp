#include "platform/ReplacePrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/emulated/UniqueFd.h"

namespace platform {
namespace {

using emulated::UniqueFd;

bool WriteAll(int fd, std::string_view text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

UniqueFd OpenPrivateFolder(const std::filesystem::path& folder)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return UniqueFd();
    UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir && fchmod(dir.Get(), 0700) != 0) return UniqueFd();
    return dir;
}

}  // namespace

bool ReplacePrivateFile(const std::filesystem::path& folder, const std::string& name, std::string_view contents,
                        const std::string& temporaryName)
{
    const UniqueFd dir = OpenPrivateFolder(folder);
    if (!dir) return false;
    UniqueFd out(openat(dir.Get(), temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return false;
    bool written = WriteAll(out.Get(), contents) && fsync(out.Get()) == 0;
    written = close(out.Release()) == 0 && written;
    if (written && renameat(dir.Get(), temporaryName.c_str(), dir.Get(), name.c_str()) == 0) return true;
    unlinkat(dir.Get(), temporaryName.c_str(), 0);
    return false;
}

}  // namespace platform
