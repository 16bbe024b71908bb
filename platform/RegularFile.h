// A regular file opened for reading. Whatever else a path names (a folder, FIFO, device or
// socket) is refused from its status before it is read, and the open never blocks, so such a
// file can neither hang the reader nor feed it without end.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/emulated/UniqueFd.h"

namespace platform {

// What fstat tells of an open file; two equal statuses are the same, unchanged file.
struct FileStatus {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    unsigned owner = 0;        // uid
    unsigned permissions = 0;  // the mode's 07777 bits
    bool operator==(const FileStatus&) const = default;
};

class RegularFile {
public:
    enum class Links { kFollow, kRefuse };  // kRefuse: neither the file nor its folder is taken through a link

    // On failure says why, as words that follow the file's name ("is a FIFO, not a regular
    // file", "cannot be opened: ..."); *missing tells whether the file does not exist.
    static std::optional<RegularFile> Open(const std::filesystem::path& file, Links links, std::string* why,
                                           bool* missing = nullptr);
    // The file of this name in the open folder, never taken through a link; the same answers.
    static std::optional<RegularFile> OpenAt(int folder, const std::string& name, std::string* why,
                                             bool* missing = nullptr);

    // The open file's descriptor, for a user that must use exactly the file checked.
    int Descriptor() const { return fd_.Get(); }

    const FileStatus& Status() const { return status_; }
    // The whole file when it holds at most maxBytes, also when it grew after it was opened;
    // otherwise nothing, and why in the same form as Open's.
    std::optional<std::string> Read(std::size_t maxBytes, std::string* why) const;
    // Whether size bytes from offset on were read into `into` (false on a failed or short read).
    bool ReadAt(std::uint64_t offset, void* into, std::size_t size) const;

private:
    // The opened file when it is the regular file examined before (before) it was opened.
    static std::optional<RegularFile> Opened(emulated::UniqueFd fd, const struct stat& before, std::string* why,
                                             bool* missing);
    RegularFile(emulated::UniqueFd fd, const FileStatus& status) : fd_(std::move(fd)), status_(status) {}

    emulated::UniqueFd fd_;
    FileStatus status_;
};

}  // namespace platform
