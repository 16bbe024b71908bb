// A file written whole beside its target and renamed over it when complete, so that a
// reader or a failure never leaves a part of it. Until then it lives under a name of the
// target's with an unguessable suffix, created exclusively and not through a link.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace platform {

class ReplacingFile {
public:
    explicit ReplacingFile(std::string target) : target_(std::move(target)) {}
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the file beside the target with the mode an overwrite would leave: the
    // target's own when it exists, else that of an ordinary create (0666 less the umask).
    bool Open();
    bool Write(const void* data, std::size_t size);
    // Flushes it to the disk and renames it over the target; otherwise it is removed.
    bool Commit();

private:
    std::string target_, temporary_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
    bool committed_ = false;
};

}  // namespace platform
