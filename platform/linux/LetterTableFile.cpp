#include "platform/linux/LetterTableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/NamedMutex.h"
#include "platform/WinError.h"
#include "platform/linux/FileHandle.h"
#include "platform/linux/WinErrorFromErrno.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Other holders keep the lock for one device walk and a small read and write.
constexpr auto kLockTimeout = 5000ms;
// A table of 23 letters is far smaller; anything larger is not ours.
constexpr std::size_t kMaxTableBytes = 16 * 1024;

// The table's text; empty when there is no table yet.
int ReadTable(const std::filesystem::path& file, std::string& text)
{
    const FileHandle fd(SystemCalls(), open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsOpen())
        return errno == ENOENT ? kErrorSuccess : errno == ELOOP ? kErrorAccessDenied : WinErrorFromErrno(errno);
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0) return WinErrorFromErrno(errno);
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || static_cast<std::size_t>(st.st_size) > kMaxTableBytes) {
        return kErrorAccessDenied;
    }
    text.resize(kMaxTableBytes);
    std::size_t got = 0;
    for (ssize_t n; (n = read(fd.Get(), text.data() + got, text.size() - got)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return WinErrorFromErrno(errno);
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return kErrorSuccess;
}

int WriteTable(const std::filesystem::path& file, const std::string& text)
{
    const std::filesystem::path next = file.string() + ".new";
    unlink(next.c_str());  // left behind by a writer that died; we hold the lock
    const FileHandle fd(SystemCalls(), open(next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.IsOpen()) return WinErrorFromErrno(errno);
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd.Get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return WinErrorFromErrno(errno);
        done += static_cast<std::size_t>(n);
    }
    return rename(next.c_str(), file.c_str()) == 0 ? kErrorSuccess : WinErrorFromErrno(errno);
}

}  // namespace

int UpdateLetterTable(const std::filesystem::path& file, Clock& clock, const std::function<void(LetterTable&)>& change)
{
    NamedMutex::Failure failure{};
    const auto lock =
        NamedMutex::Acquire(file.parent_path(), file.filename().string() + ".lock", clock, kLockTimeout, &failure);
    if (!lock) return failure == NamedMutex::Failure::kTimedOut ? kErrorSemTimeout : kErrorAccessDenied;
    std::string text;
    if (const int error = ReadTable(file, text); error != kErrorSuccess) return error;
    LetterTable table = LetterTable::Parse(text);
    change(table);
    const std::string updated = table.Serialize();
    return updated == text ? kErrorSuccess : WriteTable(file, updated);
}

}  // namespace platform
