// A file written whole beside its target and renamed over it when complete, so that a
// reader or a failure never leaves a part of it. Until then it lives under a temporary name,
// created exclusively and not through a link, and removed unless the rename was made.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace platform {

class ReplacingFile {
public:
    // target is a path; Open names the file after it with an unguessable suffix.
    explicit ReplacingFile(std::string target) : target_(std::move(target)) {}
    // target is a name in the open folder folderFd, which the caller keeps open while this lives.
    ReplacingFile(int folderFd, std::string target) : folder_(folderFd), target_(std::move(target)) {}
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the file beside the target with the owner, group and mode an overwrite would
    // leave: the target's own when it exists (the owner and group where this user may give
    // them), else those of an ordinary create (0666 less the umask). A target that exists
    // but is no regular file (a folder) fails here, before anything is written. A link at
    // the target is replaced by a file of this user's with an ordinary create's mode, never
    // written through nor given the owner and mode of what it led to, which keeps its contents.
    bool Open();
    // Creates the file as temporaryName, which must not exist yet, with mode (less the umask).
    bool OpenAs(const std::string& temporaryName, mode_t mode);
    bool Write(const void* data, std::size_t size);
    // Flushes it to the disk and renames it over the target; otherwise it is removed.
    bool Commit();

private:
    // Gives the new file the existing target's owner, group and mode.
    bool TakeOver(const struct stat& existing);

    int folder_ = AT_FDCWD;
    std::string target_, temporary_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
    bool committed_ = false;
};

}  // namespace platform
