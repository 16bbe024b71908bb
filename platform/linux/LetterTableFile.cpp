/*
 * Runs one change on the letter table's file while holding its lock. UpdateLetterTable opens the
 * folder, takes the lock, parses the text, calls the callback and writes the result if its text
 * differs. The lock object lives until the function returns, so the callback's running time counts
 * against the timeout of other waiters.
 */
#include "platform/linux/LetterTableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/CoordinationFolder.h"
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
int ReadTable(int folder, const std::string& name, std::string& text, std::string* why)
{
    bool missing = false;
    const auto file = OpenCoordinationFile(folder, name, MissingFile::kRefuse, why, &missing);
    // A missing file is a success that leaves text empty, so the first run starts with an empty
    // table. Any other failure to open is refused.
    if (!file) return missing ? kErrorSuccess : kErrorAccessDenied;
    auto read = file->Read(kMaxTableBytes, why);
    if (!read) return kErrorAccessDenied;
    text = std::move(*read);
    return kErrorSuccess;
}

// The text goes to a second file that then replaces the table, so a write that fails halfway
// leaves the old table in place.
int WriteTable(int folder, const std::string& name, const std::string& text)
{
    const std::string next = name + ".new";
    unlinkat(folder, next.c_str(), 0);  // left behind by a writer that died; we hold the lock
    const FileHandle fd(SystemCalls(),
                        openat(folder, next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.IsOpen()) return WinErrorFromErrno(errno);
    // One write may take less than asked: of 300 bytes, 200 may go first, and the next call starts
    // at offset 200.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd.Get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return WinErrorFromErrno(errno);
        done += static_cast<std::size_t>(n);
    }
    return renameat(folder, next.c_str(), folder, name.c_str()) == 0 ? kErrorSuccess : WinErrorFromErrno(errno);
}

}  // namespace

int UpdateLetterTable(const std::filesystem::path& file, Clock& clock, const std::function<void(LetterTable&)>& change,
                      std::string* why)
{
    const auto refused = [&](const std::string& text) {
        if (why) *why = text;
        return kErrorAccessDenied;
    };
    const std::string table = "letter table " + file.string();
    std::string fault;
    const auto folder = OpenCoordinationFolder(file.parent_path(), &fault);
    if (!folder) return refused(table + " is refused: " + fault);
    NamedMutex::Failure failure{};
    const auto lock = NamedMutex::Acquire(file.parent_path(), file.filename().string() + ".lock", clock, kLockTimeout,
                                          &failure, &fault);
    // A timeout has its own code and leaves *why untouched; the other lock failures are reported
    // with their text.
    if (!lock) return failure == NamedMutex::Failure::kTimedOut ? kErrorSemTimeout : refused(fault);
    const std::string name = file.filename().string();
    std::string text;
    if (const int error = ReadTable(folder->Get(), name, text, &fault); error != kErrorSuccess) {
        return refused(table + " " + fault);
    }
    LetterTable letters = LetterTable::Parse(text);
    change(letters);
    const std::string updated = letters.Serialize();
    // Lines that Parse dropped also make the text differ, so the file is then rewritten without
    // them even if the callback changed nothing.
    return updated == text ? kErrorSuccess : WriteTable(folder->Get(), name, updated);
}

}  // namespace platform
